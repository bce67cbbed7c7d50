// The identification reader over TCP and over RTU on a pseudo-terminal: every field from a
// libmodbus server, the failure values when the server is gone, and the conversions on their own.
#include <gtest/gtest.h>

#include <functional>

#include "links/modbus/HwController.h"
#include "links/modbus/HwControllerRegisters.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/ScriptedTcpPeer.h"
#include "links/modbus/support/ServedLink.h"
#include "links/modbus/support/TempJobLog.h"

using MODBUS::TRegisters;
using Varnu::Str;
using Varnu::CTRLJET::HwController;
using modbustest::Link;
namespace Ident = Varnu::CTRLJET::IdentRegister;
using modbustest::Slave;

namespace {

std::string narrow(const Str& text) { return text.toUtf8(); }

// A controller as the identification registers describe it.
void describeController(modbuspeer::LibmodbusServer& server) {
  // Each register holds two characters, high byte first: 0x4B53 is "KS". The zero register ends
  // the name, and the 0x4142 ("AB") behind it must not show up in what is read.
  server.setRegisters(Ident::ModelName, {0x4B53, 0x2D31, 0x3030, 0x0000, 0x4142, 0, 0, 0});  // "KS-100"
  server.setRegisters(Ident::FamilyName, {0x5458, 0x3200, 0, 0, 0});                          // "TX2"
  server.setRegisters(Ident::ProjectNumber, {301, 7, 12, 44, 3, 9});  // 0xFF30..0xFF35
  server.setRegisters(Ident::VendorId, {0x00A5, 0x0102, 1, 2, 0, 15, 27});  // 0xFF37..0xFF3D
  server.setRegisters(Ident::IdentCode, {0x1234, 65535, 1, 5, 6, 0, 812});  // 0xFF41..0xFF47
  // The password takes two registers, low word first: 0x0001 * 65536 + 0x1234 = 0x11234.
  server.setRegisters(Ident::ProtectionFlag, {1, 0x1234, 0x0001});          // 0xFF4F..0xFF51
}

// Runs each of its tests once over TCP and once over RTU, against a server that holds the
// registers above. SetUp fills them before it opens the reader, so a test may read at once or
// first change the server's registers or stop it.
class HwControllerOnALink : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    describeController(link.server());
    ASSERT_TRUE(link.open(reader));
  }

  modbustest::TempJobLog jobLog;
  modbustest::ServedLink link{GetParam()};
  // Made by the link and declared after it, so the reader is destroyed first, while the link and
  // its server still exist.
  std::unique_ptr<HwController> owned = link.reader();
  HwController& reader = *owned;
};

TEST_P(HwControllerOnALink, ReadsEveryField) {
  EXPECT_EQ(narrow(reader.readModelName()), "KS-100");
  EXPECT_EQ(narrow(reader.readFamilyName()), "TX2");
  EXPECT_EQ(reader.readIdentCode(), 0x1234);
  EXPECT_EQ(narrow(reader.readToolVersion()), "1.2.0.15");
  EXPECT_EQ(reader.readVendorId(), 0xA5);
  EXPECT_EQ(reader.readProjectNumber(), 301);
  EXPECT_EQ(reader.readProjectVersion(), 7);
  EXPECT_EQ(reader.readProjectRevision(), 12);
  EXPECT_EQ(narrow(reader.readProjectLetters()), "BB");
  EXPECT_EQ(reader.readFirmwareCode(), 44);
  EXPECT_EQ(reader.readFirmwareVersion(), 3);
  EXPECT_EQ(reader.readFirmwareRevision(), 9);
  EXPECT_EQ(reader.readFirmwareBuild(), 812);
  EXPECT_EQ(reader.readHardwareCode(), 0x0102);
  EXPECT_EQ(reader.readHardwareVersion(), 5);
  EXPECT_EQ(reader.readHardwareRevision(), 6);
  // The largest register value comes back as 65535 and not as -1, which keeps it apart from the
  // failure value of the single-register reads.
  EXPECT_EQ(reader.readSerialNumber(), 65535);
  EXPECT_EQ(reader.readTestResult(), 1);
  EXPECT_EQ(reader.readProtectionFlag(), 1);
  EXPECT_EQ(reader.readPassword(), 0x11234);
  EXPECT_TRUE(reader.close());
}

TEST_P(HwControllerOnALink, GivesTheFailureValuesOnceTheServerIsGone) {
  // The link was opened in SetUp, so these reads fail on a connection that had been working, not
  // on one that was never made.
  link.stopServer();
  EXPECT_EQ(reader.readModelName(), Str());
  EXPECT_EQ(reader.readFamilyName(), Str());
  // The tool version is the one text that fails as a dash; the other texts come back empty.
  EXPECT_EQ(reader.readToolVersion(), Str(u"-"));
  EXPECT_EQ(reader.readProjectLetters(), Str());
  EXPECT_EQ(reader.readPassword(), -1);
  // These readers share one signature, so pointers to them can go through one loop. A new
  // single-register reader has to be added here to have its failure value checked.
  for (auto single : {&HwController::readIdentCode, &HwController::readVendorId, &HwController::readProjectNumber,
                      &HwController::readProjectVersion, &HwController::readProjectRevision,
                      &HwController::readFirmwareCode, &HwController::readFirmwareVersion,
                      &HwController::readFirmwareRevision, &HwController::readFirmwareBuild,
                      &HwController::readHardwareCode, &HwController::readHardwareVersion,
                      &HwController::readHardwareRevision, &HwController::readSerialNumber,
                      &HwController::readTestResult, &HwController::readProtectionFlag})
    EXPECT_EQ(std::invoke(single, reader), -1);
  // A serial port stays open when nobody answers on its line.
  EXPECT_EQ(reader.isConnected(), GetParam() == Link::Rtu);
}

TEST_P(HwControllerOnALink, AllOnesPasswordCannotBeToldFromAFailure) {
  // Both words set make 0xFFFFFFFF, which is -1 as a signed 32-bit number. A caller that gets -1
  // therefore can't conclude that the read failed.
  link.server().setRegisters(Ident::Password, {0xFFFF, 0xFFFF});
  EXPECT_EQ(reader.readPassword(), -1);
}

INSTANTIATE_TEST_SUITE_P(Links, HwControllerOnALink, ::testing::Values(Link::Tcp, Link::Rtu), modbustest::linkName);

TEST(HwControllerReplies, TooFewToolVersionRegistersGiveADash) {
  modbustest::TempJobLog jobLog;
  modbustest::ScriptedTcpPeer peer([](modbustest::ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
    // Slave 1, function 3, six data bytes: the registers 1, 2 and 3, sent whatever count was asked
    // for.
    const bVect threeRegisters{1, 0x03, 6, 0, 1, 0, 2, 0, 3};
    connection.send(modbustest::ScriptedTcpPeer::replyTo(request, threeRegisters));
  });
  HwController reader(Str(u"127.0.0.1"), peer.port(), Slave);
  ASSERT_TRUE(reader.connectTcp());
  // A version needs four registers, so three give the same dash as a failed read, not a shortened
  // version.
  EXPECT_EQ(reader.readToolVersion(), Str(u"-"));
  // The password needs only two registers and ignores the third: 2 * 65536 + 1 = 0x20001.
  EXPECT_EQ(reader.readPassword(), 0x20001);
}

TEST(HwControllerLinks, ASerialReaderNeverTouchesTheNetwork) {
  modbustest::TempJobLog jobLog;
  // Built from a port number instead of a host, and never opened. connectTcp refuses, the read
  // gives -1, and neither leaves a line in the job log.
  HwController reader(7, Slave);
  EXPECT_FALSE(reader.connectTcp());
  EXPECT_FALSE(reader.isConnected());
  EXPECT_EQ(reader.readIdentCode(), -1);
  EXPECT_TRUE(jobLog.lines().empty());
}

TEST(HwControllerText, RegistersToTextEndsAtTheFirstZeroByte) {
  struct Case {
    TRegisters registers;
    const char* text;
  };
  // The cases cover a zero in the low byte, a zero in the high byte, no zero at all, where the
  // text runs to the last register, and no registers.
  const Case cases[] = {
      {TRegisters(bVect{0x41, 0x42, 0x43, 0x00, 0x44, 0x45}), "ABC"},
      {TRegisters(bVect{0x41, 0x42, 0x00, 0x43}), "AB"},  // a zero high byte ends before its low byte
      {TRegisters(bVect(16, 0x5A)), "ZZZZZZZZZZZZZZZZ"},
      {TRegisters(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(narrow(HwController::registersToText(c.registers)), c.text);
  // The byte value is the character code.
  EXPECT_EQ(HwController::registersToText(TRegisters(bVect{0xE9, 0x00})), Str(u"\u00E9"));
}

TEST(HwControllerText, IndexToLettersCountsInBaseTwentySix) {
  // The first letter is 'A' + index / 26, the second 'A' + index % 26. 675 is 25 * 26 + 25, so
  // "ZZ". Past that nothing wraps or is clamped: 676 gives 26 and 0, and 'A' + 26 is '['.
  const std::pair<int32_t, const char*> cases[] = {{0, "AA"}, {25, "AZ"}, {26, "BA"}, {675, "ZZ"}, {676, "[A"}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(narrow(Varnu::CTRLJET::indexToLetters(index)), letters);
}

}  // namespace
