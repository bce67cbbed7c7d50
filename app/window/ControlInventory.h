#pragma once
// The main window's controls as its design lists them: one row per control, in design order,
// generated from the design document (tools/window-inventory.py). The window builds itself from
// this table; the names are the objectNames the rest of the program uses.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace kestra::window {

enum class Kind {
  label, edit, memo, comboList, comboEdit, checkBox, radioButton, button, pictureButton, flatButton,
  panel, groupBox, pageControl, tabSheet, reportList, upDown, image, bevel, gauge, timer, openDialog
};

enum Flag : uint32_t {
  none = 0, hidden = 1, disabled = 2, checked = 4, readOnly = 8, digitsOnly = 16, upperCase = 32,
  password = 64
};

struct ControlSpec {
  std::string_view name;
  Kind kind;
  std::string_view parent;  // empty: directly on the window (or a component without a place)
  std::u16string_view caption;  // caption, text, or a dialog's filter
  std::u16string_view hint;
  uint32_t flags;
  std::vector<std::u16string_view> items;  // combo items or report-list columns
  int itemIndex;
  int minimum;
  int maximum;
  int position;  // an up-down's position, a timer's interval in ms
  std::string_view buddy;  // an edit's up-down, an up-down's edit

  bool has(Flag flag) const { return (flags & flag) != 0; }
};

std::span<const ControlSpec> controlInventory();

}  // namespace kestra::window
