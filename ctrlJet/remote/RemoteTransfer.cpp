// The image transfer through the controller's register window: agree the block size, announce
// the image, start, write the blocks, stop. Every write is retried; a step that still fails ends
// the transfer with its text.
#include "ctrlJet/remote/RemoteBlocks.h"
#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "ctrlJet/remote/RemoteTexts.h"
#include "ctrlJet/remote/RemoteWindow.h"
#include "framework/Excpt.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint16_t Protocol = MODBUS::ProtocolIdentifier;
constexpr uint32_t SetupPauseMs = 100;
constexpr int32_t TransferTimeoutMs = 2000;
constexpr int32_t StopTimeoutMs = 10000;
// The controller stores the pages before it answers the stop command.
constexpr int32_t PagesStopTimeoutTcpMs = 30000;
constexpr int32_t ReturnTimeoutMs = 3000;
const Str PagesLabel(u"Orma");

Str currentMessage() { return remoteStatus().snapshot().remoteMessageText; }

void setProgress(int32_t progress) {
  remoteStatus().update([progress](RemoteStatus& status) { status.remoteProgress = progress; });
}

// The divisor N x 0.001 is held in single precision, the division made in double: the last block
// then shows 999 for some block counts (1, 2, 3, 100) and 1000 for others (5, 10, 500), as the
// tool has always shown it.
float progressDivisor(uint32_t blocks) { return static_cast<float>(blocks * 0.001); }

int32_t blockProgress(uint32_t blocksSent, float divisor) {
  return static_cast<int32_t>(static_cast<double>(blocksSent) / static_cast<double>(divisor));
}

}  // namespace

void RemoteDownloadJet::publishStep(const Str& label, const Str& step) {
  const Str message = label + " - " + step;
  remoteStatus().update([&message](RemoteStatus& status) { status.remoteMessageText = message; });
  writeLog(message);
}

void RemoteDownloadJet::failStep(const Str& step) {
  const Str message = STR_ERROR + " " + step;
  remoteStatus().update([](RemoteStatus& status) { status.remoteDeviceStatusText = Str(u"---"); });
  writeLog(message);
  throw DeviceError(RemoteSourceFile, "RemoteDownloadJet::StartDownload", __LINE__, message);
}

void RemoteDownloadJet::agreeBlockSize(const Str& label, uint16_t& transactionId) {
  const auto n = static_cast<uint16_t>(numRegister);
  publishStep(label, remoteText(RemoteText::STR_MSG_SEND_REGISTER_NUMBER));
  if (!writeRegister(slave(), RemoteWindow::RegistersPerBlock, n, numRetry, transactionId++, Protocol))
    failStep(currentMessage());
  platform::clock().sleepMs(SetupPauseMs);
  publishStep(label, remoteText(RemoteText::STR_MSG_CHECK_REGISTER_NUMBER));
  const MODBUS::TRegisters readBack =
      readRegisters(slave(), RemoteWindow::RegistersPerBlock, 1, numRetry, transactionId++, Protocol);
  if (readBack.empty()) failStep(currentMessage());
  if (readBack[0] != static_cast<uint32_t>(numRegister))
    failStep(label + " - " + remoteText(RemoteText::STR_MSG_NUM_REGISTER_NOT_CORRESPONDING));
}

void RemoteDownloadJet::announceImage(const Str& label, uint32_t size, uint16_t& transactionId) {
  platform::clock().sleepMs(SetupPauseMs);
  publishStep(label, remoteText(RemoteText::STR_MSG_SEND_FILE_TYPE));
  const uint16_t fileType = label == PagesLabel ? RemoteWindow::PagesFileType : RemoteWindow::ProgramFileType;
  if (!writeRegister(slave(), RemoteWindow::FileType, fileType, numRetry, transactionId++, Protocol))
    failStep(currentMessage());
  platform::clock().sleepMs(SetupPauseMs);
  publishStep(label, remoteText(RemoteText::STR_MSG_SEND_FILE_SIZE));
  if (!writeRegister(slave(), RemoteWindow::SizeHigh, static_cast<uint16_t>(size >> 16), numRetry, transactionId++,
                     Protocol))
    failStep(currentMessage() + " (HI)");
  if (!writeRegister(slave(), RemoteWindow::SizeLow, static_cast<uint16_t>(size), numRetry, transactionId++, Protocol))
    failStep(currentMessage() + " (LO)");
}

// The image's result register is read before the start and after it: a done it shows then is an
// earlier image's, whether the controller clears its result at the start or keeps it until it
// has checked the next image. Until a reading has come, the register counts as holding one.
void RemoteDownloadJet::sendStartCommand(const Str& label, uint16_t& transactionId) {
  platform::clock().sleepMs(SetupPauseMs);
  publishStep(label, remoteText(RemoteText::STR_MSG_SEND_START_DOWNLOAD_CMD));
  const uint16_t result = label == PagesLabel ? RemoteWindow::PagesResult : RemoteWindow::ProgramResult;
  heldDone_ = true;
  readHeldResult(result);
  if (!writeRegister(slave(), RemoteWindow::Command, RemoteWindow::StartCommand, numRetry, transactionId++, Protocol))
    failStep(currentMessage());
  readHeldResult(result);
}

void RemoteDownloadJet::sendBlock(const Str& label, uint32_t index, const MODBUS::TRegisters& block,
                                  uint16_t& transactionId) {
  const Str indexHigh = label + " - " + remoteText(RemoteText::STR_MSG_WRITING_BLOCK_LENGTH) + " (HI) " + Str(index);
  writeLog(indexHigh);
  if (!writeRegister(slave(), RemoteWindow::IndexHigh, static_cast<uint16_t>(index >> 16), numRetry,
                     transactionId++, Protocol))
    failStep(indexHigh);
  const Str indexLow = label + " - " + remoteText(RemoteText::STR_MSG_WRITING_BLOCK_LENGTH) + " (LO) " + Str(index);
  writeLog(indexLow);
  if (!writeRegister(slave(), RemoteWindow::IndexLow, static_cast<uint16_t>(index), numRetry, transactionId++,
                     Protocol))
    failStep(indexLow);
  const Str data = label + " - " + remoteText(RemoteText::STR_MSG_WRITING_BLOCK_DATA) + " " + Str(index);
  writeLog(data);
  if (!writeRegisters(slave(), RemoteWindow::BlockData, static_cast<uint16_t>(block.size()), block, numRetry,
                      transactionId++, Protocol))
    failStep(data);
}

// A controller that never took the stop has not checked the image, and its result register may
// still show an earlier image's done for good: no reading can tell then whether the image is in.
void RemoteDownloadJet::sendStopCommand(const Str& label) {
  master->SetTimeout(StopTimeoutMs);
  publishStep(label, remoteText(RemoteText::STR_MSG_SEND_STOP_DOWNLOAD_CMD));
  if (connectionType == MODBUS::ConnectionTcp && label == PagesLabel) master->SetTimeout(PagesStopTimeoutTcpMs);
  if (!writeRegister(slave(), RemoteWindow::Command, RemoteWindow::StopCommand, numRetry, MODBUS::FirstTransactionId,
                     Protocol))
    failStep(label + " - " + remoteText(RemoteText::STR_MSG_RESULT_NOT_CONFIRMED));
}

bool RemoteDownloadJet::StartDownload(const Str& label, bVect image) {
  // The register field of the window holds 1 to 100; anything below would leave no block size.
  if (numRegister < 1) failStep(label + " - " + remoteText(RemoteText::STR_MSG_NUM_REGISTER_NOT_CORRESPONDING));
  const auto size = static_cast<uint32_t>(image.size());
  const uint32_t blocks = blockCount(size, static_cast<uint32_t>(numRegister));
  writeLog(remoteText(RemoteText::STR_MSG_FILE_SIZE) + ": " + Str(size) + " " + STR_BYTES);
  writeLog(remoteText(RemoteText::STR_MSG_BLOCKS_NUMBER) + ": " + Str(blocks));
  const float divisor = progressDivisor(blocks);
  master->SetTimeout(TransferTimeoutMs);
  uint16_t transactionId = MODBUS::FirstTransactionId;
  agreeBlockSize(label, transactionId);
  announceImage(label, size, transactionId);
  sendStartCommand(label, transactionId);
  MODBUS::TRegisters block;
  block.resize(static_cast<std::size_t>(numRegister));
  uint32_t bytesSent = 0;
  for (uint32_t index = 0; index < blocks; ++index) {
    if (terminated()) throw Abort();
    fillBlock(image, index, block);
    bytesSent += 2u * block.size();
    setProgress(blockProgress(index + 1, divisor));
    publishStep(label, STR_MSG_WRITING_BLOCK + " n. " + Str(index) + " of " + Str(blocks));
    sendBlock(label, index, block, transactionId);
  }
  writeLog(label + " - Bytes Sent: " + Str(bytesSent));
  sendStopCommand(label);
  master->SetTimeout(ReturnTimeoutMs);
  return true;
}

}  // namespace Varnu::CTRLJET
