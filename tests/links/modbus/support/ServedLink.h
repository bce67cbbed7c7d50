#pragma once
// A libmodbus server answering as slave 1, and the way our side reaches it: Modbus TCP on a free
// loopback port, or Modbus RTU on a pseudo-terminal. Over RTU the server holds the pty master and
// our port opens the slave by its COM name, bound in a registry file of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "links/SioPortSupport.h"
#include "links/modbus/HwController.h"
#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/PeerAddress.h"
#include "tools/modbuspeer/LibmodbusServer.h"

namespace modbustest {

enum class Link { Tcp, Rtu };

inline std::string linkName(const ::testing::TestParamInfo<Link>& info) {
  return info.param == Link::Tcp ? "Tcp" : "RtuOnPty";
}

class ServedLink {
 public:
  static constexpr int32_t ComNumber = 9;

  explicit ServedLink(Link link) : link_(link) {
    if (link_ == Link::Rtu) {
      pty_.emplace();
      registry_.emplace("COM" + std::to_string(ComNumber) + " = \"" + pty_->slavePath() + "\"\n");
      server_ = modbuspeer::LibmodbusServer::rtu(pty_->master(), Slave);
    } else {
      server_ = modbuspeer::LibmodbusServer::tcp();
    }
  }
  ServedLink(const ServedLink&) = delete;
  ServedLink& operator=(const ServedLink&) = delete;

  modbuspeer::LibmodbusServer& server() { return *server_; }
  // The server stops answering; over TCP nothing listens any more.
  void stopServer() { server_.reset(); }
  // Over RTU the device itself goes, as a USB adapter pulled out: the port's tty hangs up.
  void unplug() {
    server_.reset();
    pty_->closeMaster();
  }
  // The device path our port opens over RTU.
  const std::string& devicePath() const { return pty_->slavePath(); }

  // Over RTU at the controller's default line settings: 19200 baud, even parity, one stop bit.
  bool open(MODBUS::TModbusMaster& master) {
    if (link_ == Link::Rtu) return master.OpenCom(ComNumber, 19200, 2, 1, true);
    return master.ConnectTCP(Varnu::Str(u"127.0.0.1"), server_->port());
  }
  std::unique_ptr<Varnu::CTRLJET::HwController> reader() {
    if (link_ == Link::Rtu) return std::make_unique<Varnu::CTRLJET::HwController>(ComNumber, Slave);
    return std::make_unique<Varnu::CTRLJET::HwController>(Varnu::Str(u"127.0.0.1"), server_->port(), Slave);
  }
  bool open(Varnu::CTRLJET::HwController& reader) {
    return link_ == Link::Rtu ? reader.openDefault() : reader.connectTcp();
  }

 private:
  Link link_;
  std::optional<PtyPair> pty_;
  std::optional<RegistryScope> registry_;
  std::unique_ptr<modbuspeer::LibmodbusServer> server_;
};

}  // namespace modbustest
