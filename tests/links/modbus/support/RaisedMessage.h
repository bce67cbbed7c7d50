#pragma once
// The master's failures as a test compares them: the message of what a call raises.
#include <string>

#include "framework/Excpt.h"

namespace modbustest {

// The message of the ModbusException the call raises, or "" when it raises none.
template <typename Call>
std::string raisedMessage(Call call) {
  try {
    call();
  } catch (const ModbusException& error) {
    return error.what();
  }
  return "";
}

}  // namespace modbustest
