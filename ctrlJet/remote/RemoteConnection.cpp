// The remote job's link: the serial port or the TCP connection of its master, and its job log.
#include "ctrlJet/PortOpenFailure.h"
#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "framework/ConvertError.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "links/modbus/Succeeds.h"

namespace Varnu::CTRLJET {

void RemoteDownloadJet::writeLog(const Str& text) {
  if (saveLogFile) logToFile(logFileName, text, false);
}

// The message goes to the program log here and again as the logged error is raised.
void RemoteDownloadJet::failLink(const char* function, int line, const Str& message) {
  logMessage(RemoteSourceFile, function, line, message);
  writeLog(message);
  // Never returns, so callers need no return after it. During an operation Execute catches the
  // error, and endFailed publishes its text and closes the link.
  throw RunTimeError(RemoteSourceFile, function, line, message);
}

void RemoteDownloadJet::connectIP() {
  if (MODBUS::succeeds([this] { return master->ConnectTCP(ipAddress, static_cast<uint16_t>(tcpPort)); })) return;
  failLink("RemoteDownloadJet::connectIP", __LINE__, STR_MSG_CONNECTION_FAILED + " " + ipAddress + ":" + tcpPort);
}

void RemoteDownloadJet::disconnectIP() {
  logMessage(RemoteSourceFile, "RemoteDownloadJet::disconnectIP", __LINE__, STR_MSG_CONNECTION_CLOSED);
  writeLog(STR_MSG_CONNECTION_CLOSED);
  // Closing comes after the ending is published. An exception passing from here would reach
  // Execute and publish a second ending, or leave the thread function if a handler there was
  // closing the link.
  try {
    master->DisconnectTCP();
  } catch (...) {
  }
}

void RemoteDownloadJet::openCOM(const Str& name) {
  const uint16_t number = comPortNumber(name);
  if (MODBUS::succeeds([&] {
        // The stop bits are held one lower than OpenCom takes them: 0 is passed as 1, and 1 as 2.
        return master->OpenCom(number, baudRate, parity, static_cast<int16_t>(stopBits + 1), noHwFlowControl);
      }))
    return;
  failLink("RemoteDownloadJet::openCOM", __LINE__, portOpenFailureText(number, master->OpenFailure()));
}

void RemoteDownloadJet::closeCOM() {
  logMessage(RemoteSourceFile, "RemoteDownloadJet::closeCOM", __LINE__, STR_MSG_CLOSE_COM);
  writeLog(STR_MSG_CLOSE_COM);
  // Swallowed for the same reason as in disconnectIP.
  try {
    master->CloseCom();
  } catch (...) {
  }
}

void RemoteDownloadJet::disconnect() {
  // Chosen by the configured connection type, not by whether a link is open.
  if (connectionType == MODBUS::ConnectionTcp) disconnectIP();
  else closeCOM();
}

}  // namespace Varnu::CTRLJET
