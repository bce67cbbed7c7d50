#pragma once
// The check that every text a window shows can be read: for each visible label, button, check
// box, radio button, combo box, group box and tab, the text's width (and height) in the control's
// own font fits the room the style gives it, unless the control cuts its text on purpose and then
// shows the whole text as its tool tip; every control lies inside its parents, and no two
// controls of one parent overlap.
#include <QWidget>
#include <string>
#include <vector>

namespace windowtest {

struct Clipping {
  std::string control;  // the control's name (its class when it has none)
  std::string text;
  std::string fault;    // what does not fit, with the pixels needed and given
};

std::vector<Clipping> clippedTexts(QWidget* window);

// One line per clipping, for a test's failure message.
std::string describe(const std::vector<Clipping>& clippings);

}  // namespace windowtest
