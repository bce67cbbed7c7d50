// What the controller may hold cut short: up once a frame that touches its store left the port,
// kept through everything but a proof, and published only as it changes.
#include <gtest/gtest.h>

#include <vector>

#include "ctrlJet/local/HeldIncomplete.h"

namespace {

using Varnu::Str;
using Varnu::CTRLJET::HeldIncomplete;

const Str Program = u"The controller may hold an incomplete program: download it again!";
const Str Pages = u"The controller may hold incomplete ORMA pages: download them again!";

// One step of a road: t touching(Program), T touching(Pages), l frameLeft, h hold(Program),
// c clear.
void play(HeldIncomplete& held, char step) {
  switch (step) {
    case 't': held.touching(Program); break;
    case 'T': held.touching(Pages); break;
    case 'l': held.frameLeft(); break;
    case 'h': held.hold(Program); break;
    case 'c': held.clear(); break;
    default: FAIL() << "no step " << step;
  }
}

struct Road {
  const char* name;
  const char* steps;
  Str sentence;
  std::vector<Str> published;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class HeldIncompleteRoads : public ::testing::TestWithParam<Road> {};

TEST_P(HeldIncompleteRoads, SayWhatTheControllerMayHold) {
  std::vector<Str> published;
  HeldIncomplete held([&](const Str& sentence) { published.push_back(sentence); });
  for (const char* step = GetParam().steps; *step != '\0'; ++step) play(held, *step);
  EXPECT_EQ(held.sentence(), GetParam().sentence);
  EXPECT_EQ(published, GetParam().published);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldIncompleteRoads,
    ::testing::Values(Road{"NothingSent", "", {}, {}},
                      // A frame only queued may be dropped unsent: it touched nothing.
                      Road{"TouchingFrameNotYetLeft", "t", {}, {}},
                      Road{"FrameLeftWithoutTouching", "l", {}, {}},
                      Road{"TouchingFrameLeft", "tl", Program, {Program}},
                      // Each later frame leaves the sentence as it is, and says nothing again.
                      Road{"LaterFramesKeepIt", "tltltl", Program, {Program}},
                      Road{"ProvenEnd", "tlc", {}, {Program, {}}},
                      // A proof before the frame left leaves nothing waiting for it.
                      Road{"ProofBeforeTheFrameLeft", "tcl", {}, {}},
                      Road{"AnotherFileTouchedNext", "tlTl", Pages, {Program, Pages}},
                      Road{"HeldByTheRoad", "h", Program, {Program}},
                      Road{"HeldAndTouchedAlike", "htl", Program, {Program}},
                      Road{"ClearedThenTouchedAgain", "tlctl", Program, {Program, {}, Program}}));

}  // namespace
