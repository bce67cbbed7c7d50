#pragma once
// Link operations whose failures are reported as false, never raised.
#include <exception>

namespace MODBUS {

template <typename Operation>
bool succeeds(Operation operation) {
  try {
    return operation();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace MODBUS
