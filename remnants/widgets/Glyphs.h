#pragma once
// The speed button's glyphs: black on transparent, as small as the button draws them.
#include <QPixmap>

namespace remnants {

// 9 x 8: a downward triangle over a bar (the popup opens below).
QPixmap dropDownGlyph();
// 9 x 9: a right-pointing triangle before a bar (the popup opens beside).
QPixmap dropLeftGlyph();

}  // namespace remnants
