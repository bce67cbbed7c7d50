/*
 * Fills the control table on the first call and hands out a view of it.
 */
#include "app/window/ControlInventory.h"

namespace kestra::window {

std::span<const ControlSpec> controlInventory() {
  static const std::vector<ControlSpec> rows{
#include "app/window/ControlInventoryData.inc"
  };
  return rows;
}

}  // namespace kestra::window
