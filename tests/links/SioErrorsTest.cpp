// The serial library's message table, its look-ups and the raising rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "links/serial/SioErrors.h"

namespace {

// Pins down how a numeric code becomes a text and how a failure code becomes an exception. The
// look-up tests walk the whole table and then sample single texts, including the fallback for
// system codes. The raising tests follow RaiseOnErrorCode through its outcomes: the code handed
// back, a class belonging to a group, an input/output error, or the general exception. Texts are
// compared as UTF-8.
std::string text(int32_t code) { return LookupSioMessage(code).toUtf8(); }

TEST(SioMessageTable, HoldsEveryCodeOnceInOrderOfItsAbsoluteValue) {
  int count = 0;
  const SioMessageNumberLookupRecord* records = SioMessageTable(&count);
  ASSERT_EQ(count, 897);
  int empty = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // Strictly rising absolute values prove order and uniqueness together; they also rule out a
      // code appearing under both signs.
      EXPECT_LT(std::abs(records[i - 1].MessageNumber), std::abs(records[i].MessageNumber));
    }
    if (records[i].MessageString[0] == 0) ++empty;
  }
  EXPECT_EQ(empty, 11);
}

TEST(SioMessageTable, SpotTexts) {
  struct Case {
    int32_t code;
    const char* text;
  };
  for (Case c :
       {Case{0, "OK"}, Case{-2001, "ie_BadId - Specified comport doesn't exist"},
        Case{2001, "ie_BadId - Specified comport doesn't exist"}, Case{-2008, "ie_Open - device already open"},
        Case{-3006, "Output buffer too small for block"}, Case{-161, "Device read error"}, Case{-13868, "No memory"},
        Case{-13980, "Failed to find/load RASAPI32.DLL"}, Case{4301, "Cycling dial attempt . . ."},
        Case{15501, "Time      Type      SubType       Data      OtherData"}, Case{15608, "DCD "},
        Case{15742, "Character Set"}, Case{-4002, "Message -4002"}, Case{4600, ""}, Case{15100, ""}, Case{-7, ""},
        Case{-16, ""}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(text(c.code), c.text);
  }
}

TEST(SioMessageTable, CodesAreTakenAsSixteenBitNumbers) {
  // 67544 keeps only its low sixteen bits, 2008, and so finds the text of that code.
  EXPECT_EQ(text(65536 + 2008), "ie_Open - device already open");
}

TEST(SioErrorMessage, FallsBackToTheSystemText) {
  EXPECT_EQ(SioErrorMessage(-3007).toUtf8(), "Buffer is empty");
  EXPECT_EQ(SioErrorMessage(7).toUtf8(), "System error 7");
  EXPECT_NE(SioErrorMessage(12).toUtf8().find("dialout"), std::string::npos);
}

TEST(RaiseOnErrorCode, ReturnsCodesThatAreNotFailures) {
  EXPECT_EQ(RaiseOnErrorCode(nullptr, 0), 0);
  EXPECT_EQ(RaiseOnErrorCode(nullptr, 17), 17);
}

class LoadingComponent : public TSioBaseComponent {
 public:
  // The flag is set from a subclass, standing in for an owner that is still being loaded.
  LoadingComponent() { loading_ = true; }
};

TEST(RaiseOnErrorCode, WhileTheOwnerLoadsTheCodeComesBack) {
  LoadingComponent owner;
  // The same code without a loading owner raises EAlreadyOpen, as the group test below shows.
  EXPECT_EQ(RaiseOnErrorCode(&owner, -2008), -2008);
}

// Catches the exact class first, then checks by dynamic_cast that it also belongs to the group. An
// exception of another class leaves the helper uncaught and fails the test.
template <class Group, class Exact>
void expectRaised(int32_t code) {
  SCOPED_TRACE(code);
  try {
    RaiseOnErrorCode(nullptr, code);
    FAIL() << "nothing raised";
  } catch (const Exact& e) {
    EXPECT_EQ(e.ErrorCode(), code);
    EXPECT_EQ(e.Message(), LookupSioMessage(code));
    EXPECT_NE(dynamic_cast<const Group*>(&e), nullptr);
  }
}

TEST(RaiseOnErrorCode, EachGroupRaisesTheClassOfTheCode) {
  expectRaised<EGeneral, EBadArgument>(-1002);
  // The thousands don't settle the group: -7003 is a general error, while -7001 below belongs to
  // EINI.
  expectRaised<EGeneral, EInternal>(-7003);
  expectRaised<EOpenComm, EBadId>(-2001);
  expectRaised<EOpenComm, EAlreadyOpen>(-2008);
  expectRaised<ESerialIO, EBufferIsEmpty>(-3007);
  expectRaised<EModem, EModemBusy>(-4002);
  expectRaised<ETrigger, EBadTriggerHandle>(-5003);
  expectRaised<EProtocol, EProtocol>(-6008);
  expectRaised<EINI, EKeyTooLong>(-7001);
  expectRaised<EFax, EFaxBusy>(-8064);
  expectRaised<ETapi, ETapiNoMem>(-13868);
  expectRaised<ERas, ERasLoadFail>(-13980);
}

TEST(RaiseOnErrorCode, SystemRangeRaisesTheInputOutputError) {
  struct Case {
    int32_t code;
    const char* text;
  };
  for (Case c : {Case{-5, "File access denied"}, Case{-31, "A device attached to the system is not functioning."}}) {
    SCOPED_TRACE(c.code);
    try {
      RaiseOnErrorCode(nullptr, c.code);
      FAIL();
    } catch (const EInOutError& e) {
      // The exception carries the positive system number: -5 is raised with code 5.
      EXPECT_EQ(e.ErrorCode(), -c.code);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // -8 leaves the pattern of its range: it surfaces as the standard allocation failure, which a
  // handler for EInOutError alone would miss.
  EXPECT_THROW(RaiseOnErrorCode(nullptr, -8), std::bad_alloc);
}

TEST(RaiseOnErrorCode, CodesWithoutAClassRaiseTheGeneralException) {
  // Neighbours of codes that do have a class: -1001 ends here while -1002 raises EBadArgument, and
  // -6001 while -6008 raises EProtocol.
  for (int32_t code : {-1, -1001, -3002, -4009, -6001, -163}) {
    SCOPED_TRACE(code);
    try {
      RaiseOnErrorCode(nullptr, code);
      FAIL();
    } catch (const EGeneral&) {
      FAIL() << "a group class";
    } catch (const ESioException& e) {
      // The original code is not carried along: the exception reports 0 and a fixed text,
      // whichever code was passed.
      EXPECT_EQ(e.ErrorCode(), 0);
      EXPECT_STREQ(e.what(), "Apro exception");
    }
  }
}

}  // namespace
