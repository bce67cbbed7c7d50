#pragma once
// Where the window's controls stand: Qt layouts that keep every caption beside its field and give
// each text the room it needs at the window's fixed width, and the compact window's fixed rows.
#include <QSize>

class QWidget;

namespace kestra::window {

// The product's picture: its place in the product group, and the size a picture is scaled to.
constexpr QSize previewSize{135, 90};

class ControlSet;

// The groups one below the other, the status lines and the three buttons at the foot. The file
// group and the remote options share one place: a page shows one of them at a time.
void layOutWindow(const ControlSet& controls, QWidget* content);

// The compact window's rows at their fixed tops, across the whole width; the input groups, the
// pictures and the selected-file line are hidden by the caller.
void layOutCompact(const ControlSet& controls, QWidget* content, int contentWidth);

}  // namespace kestra::window
