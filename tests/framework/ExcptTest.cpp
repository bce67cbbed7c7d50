/*
 * Checks what the exception types carry in their message and which of them write to the program
 * log. A table raises the kinds through small lambdas with the same file, function, line and text,
 * so that only the logging differs. Single tests cover copying, character sets and an empty
 * message. A temporary program log has to exist before an exception is constructed, since
 * construction is what writes the entry.
 */
#include "framework/Excpt.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/RecordingDialogs.h"
#include "support/TempProgramLog.h"

namespace {

using Varnu::Str;

struct Kind {
  const char* name;
  std::function<void(const Str&)> raise;
  bool logs;
};

// The log is a member so that it is in place before the test body raises anything.
class ExceptionKinds : public testing::TestWithParam<Kind> {
 protected:
  testsupport::TempProgramLog programLog;
};

TEST_P(ExceptionKinds, LogOnlyWhenTheirKindSaysSo) {
  try {
    GetParam().raise(u"Port COM3 not found");
    FAIL() << "nothing raised";
  } catch (const Varnu::Excpt& caught) {
    // Catching by the common base also shows that the kinds in the table derive from it,
    // ModbusException included.
    EXPECT_STREQ(caught.what(), "Port COM3 not found") << "no file, function or line in the message";
  }
  const std::vector<std::string> entries = programLog.entries();
  if (GetParam().logs) {
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("\tDwlJet.cpp\tDwlJet::open:321\t\t\tPort COM3 not found"), std::string::npos) << entries[0];
  } else {
    EXPECT_TRUE(entries.empty());
  }
}

// The base class takes the choice to log as its last argument. LogExcpt and RunTimeError log by
// their type, while DataError, DeviceError and ModbusException stay silent.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionKinds,
    testing::Values(
        Kind{"ExcptLogging", [](const Str& m) { throw Varnu::Excpt("DwlJet.cpp", "DwlJet::open", 321, m, true); }, true},
        Kind{"ExcptSilent", [](const Str& m) { throw Varnu::Excpt("DwlJet.cpp", "DwlJet::open", 321, m, false); }, false},
        Kind{"LogExcpt", [](const Str& m) { throw Varnu::LogExcpt("DwlJet.cpp", "DwlJet::open", 321, m); }, true},
        Kind{"RunTimeError", [](const Str& m) { throw Varnu::RunTimeError("DwlJet.cpp", "DwlJet::open", 321, m); }, true},
        Kind{"DataError", [](const Str& m) { throw Varnu::DataError("DwlJet.cpp", "DwlJet::open", 321, m); }, false},
        Kind{"DeviceError", [](const Str& m) { throw Varnu::DeviceError("DwlJet.cpp", "DwlJet::open", 321, m); }, false},
        Kind{"ModbusException", [](const Str& m) { throw ModbusException("DwlJet.cpp", "DwlJet::open", 321, m); }, false}),
    [](const auto& info) { return info.param.name; });

// Neither the named copy nor the copy made by the second throw may add an entry, or an error
// passed up through several handlers would fill the log.
TEST(Excpt, RunTimeErrorCopiedAndRethrownLogsOnce) {
  testsupport::TempProgramLog programLog;
  try {
    try {
      throw Varnu::RunTimeError("Jet.cpp", "DwlJet::sendCmd", 7, u"no answer");
    } catch (const Varnu::RunTimeError& caught) {
      const Varnu::RunTimeError copy = caught;
      throw copy;
    }
  } catch (const Varnu::Excpt& caught) {
    EXPECT_STREQ(caught.what(), "no answer");
  }
  EXPECT_EQ(programLog.entries().size(), 1u);
}

// The accented letter is two bytes in what() but the single byte E8 in the log. The Cyrillic
// letter and the euro sign have no Latin-1 form and become question marks, without an error box.
TEST(Excpt, WhatIsUtf8WhileTheLogHoldsLatin1) {
  testsupport::TempProgramLog programLog;
  testsupport::RecordingDialogs dialogs;
  const Varnu::RunTimeError error("Jet.cpp", "DwlJet::open", 1, u"Porta \u00E8 \u0434 \u20AC");
  EXPECT_STREQ(error.what(), "Porta \xC3\xA8 \xD0\xB4 \xE2\x82\xAC");
  ASSERT_EQ(programLog.entries().size(), 1u);
  EXPECT_NE(programLog.entries()[0].find("\tPorta \xE8 ? ?"), std::string::npos);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST(Excpt, EmptyMessageStillLogsAnEntry) {
  testsupport::TempProgramLog programLog;
  const Varnu::LogExcpt error("Ver.cpp", "getProductVersion", 12, Str());
  EXPECT_STREQ(error.what(), "");
  ASSERT_EQ(programLog.entries().size(), 1u);
  // "getProductVersion:12" is 20 characters long and is padded with two tabs, after which the
  // empty message adds nothing.
  EXPECT_TRUE(programLog.entries()[0].ends_with("getProductVersion:12\t\t"));
}

TEST(Excpt, HandlerKeyIsTheKeyItself) { EXPECT_EQ(Varnu::exceptionNotManagedKey, u"STR_MSG_EXCEPTION_NOT_MANAGED"); }

}  // namespace
