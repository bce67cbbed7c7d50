// The colour list's lookups: binary search by id (stopping at a null entry), name ignoring case.
#include <gtest/gtest.h>

#include "remnants/Colororma.h"

namespace {

using namespace remnants;

// Red sits in the low byte of a colour value, so 0x0000FF is red. The ids rise with gaps, which
// leaves room for a miss between two entries.
const OrmaColor kBlack{u"Black", 1, 0x000000};
const OrmaColor kRed{u"Red", 4, 0x0000FF};
const OrmaColor kGreen{u"Green", 9, 0x008000};
const OrmaColor kWhite{u"White", 12, 0xFFFFFF};

TEST(Colororma, ValueByIdOnAnEmptyList) { EXPECT_EQ(OrmaColorValueById({}, 4), 0u); }

TEST(Colororma, ValueByIdOnASortedList) {
  const OrmaColorList list{&kBlack, &kRed, &kGreen, &kWhite};
  for (const OrmaColor* entry : list) EXPECT_EQ(OrmaColorValueById(list, entry->id), entry->colourValue);
  EXPECT_EQ(OrmaColorValueById(list, 5), 0u);
  EXPECT_EQ(OrmaColorValueById(list, 13), 0u);
}

TEST(Colororma, NullEntryEndsTheSearch) {
  // The search over four entries looks first at index 1, (0 + 3) / 2, and finds null there, so
  // White counts as absent although it stands further up.
  const OrmaColorList list{&kBlack, nullptr, &kGreen, &kWhite};
  EXPECT_EQ(OrmaColorValueById(list, 12), 0u);
}

TEST(Colororma, IdByNameIgnoresCaseAndSkipsNulls) {
  const OrmaColorList list{nullptr, &kBlack, &kRed};
  EXPECT_EQ(OrmaColorIdByName(list, u"rED"), 4);
  EXPECT_EQ(OrmaColorIdByName(list, u"Blue"), 0);
}

}  // namespace
