// A second independent server: pymodbus, in a Python process of its own, over TCP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/modbus/HwController.h"
#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/TempJobLog.h"
#include "support/PymodbusServer.h"

using modbustest::Slave;

namespace {

// Starts the server with a few preset registers, reads them through the identification reader,
// then writes and reads back through a master on a second connection while the reader's is still
// open.
TEST(Pymodbus, TheIdentificationReaderAndTheWritesWorkAgainstIt) {
  modbustest::TempJobLog jobLog;
  // 0x4142 and 0x4300 spell "ABC" and a closing zero byte. 4660 is 0x1234 in decimal. The last two
  // are the password, low word first.
  testsupport::PymodbusServer server(KESTRA_SOURCE_DIR "/tests/links/modbus/pymodbus_server.py",
                                     {"0xFDE8=0x4142", "0xFDE9=0x4300", "0xFF41=4660", "0xFF50=0x1234", "0xFF51=1"});
  // Port 0 means the server did not start; the test stops here, since every later step needs it.
  ASSERT_NE(server.port(), 0) << "pymodbus did not start";

  Varnu::CTRLJET::HwController reader(Varnu::Str(u"127.0.0.1"), server.port(), Slave);
  ASSERT_TRUE(reader.connectTcp());
  EXPECT_EQ(reader.readModelName(), Varnu::Str(u"ABC"));
  EXPECT_EQ(reader.readIdentCode(), 4660);
  EXPECT_EQ(reader.readPassword(), 0x11234);

  MODBUS::TModbusMaster master;
  ASSERT_TRUE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), server.port()));
  EXPECT_EQ(master.PresetSingleRegister(Slave, 0xF100, 0xCAFE, 1, 0), 0xCAFE);
  master.PresetMultipleRegisters(Slave, 0xF101, 2, MODBUS::TRegisters(bVect{0, 1, 0, 2}), 2, 0);
  // One read spans both writes: 0xCAFE from the single write, then 1 and 2 from the multiple one,
  // each as two bytes, high byte first.
  EXPECT_EQ(master.ReadHoldingRegisters(Slave, 0xF100, 3, false, 3, 0), MODBUS::TRegisters(bVect{0xCA, 0xFE, 0, 1, 0, 2}));
  // Outside its table pymodbus answers with an exception: the read comes back empty.
  EXPECT_TRUE(master.ReadHoldingRegisters(Slave, 0x0010, 1, false, 4, 0).empty());
}

}  // namespace
