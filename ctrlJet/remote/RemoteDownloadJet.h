#pragma once
// One remote operation: the program or the pages image written through the controller's Modbus
// register window, over RTU on a serial port or over TCP. The job owns its Modbus master; it
// publishes what it does in the remote status block (RemoteStatus.h) and never touches the
// window. startRemoteJet (CurrentRemoteJet.h) runs its thread body.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "catalogue/Processor.h"
#include "framework/Str.h"
#include "framework/bVect.h"
#include "links/modbus/HwController.h"
#include "links/modbus/TModbusMaster.h"

namespace Varnu::CTRLJET {

struct RemoteStatus;

// The source its log lines and errors name.
constexpr const char* RemoteSourceFile = "RemoteDownloadJet";

class RemoteDownloadJet {
 public:
  // Thrown by the waiting and transfer loops when the job has been asked to terminate.
  class Abort {};

  RemoteDownloadJet(int32_t connectionType, const Str& comPort, int32_t mbAddress, int32_t baudRate, int32_t parity,
                    int32_t stopBits, Str ipAddress, int32_t tcpPort, const bVect& programImage,
                    const bVect& pagesImage, const JobParameters& params, int32_t operation, int32_t target);
  virtual ~RemoteDownloadJet();
  RemoteDownloadJet(const RemoteDownloadJet&) = delete;
  RemoteDownloadJet& operator=(const RemoteDownloadJet&) = delete;

  // Sets the terminate request; the job honours it at its next test of it.
  void terminate() { terminated_ = true; }
  bool terminated() const { return terminated_; }
  // Whether the thread body has returned (or was never to run) within the time.
  bool waitEnded(uint32_t ms);
  // waitEnded, and within the same time the end of a replaced job this one had to keep: only
  // then may the job be destroyed without waiting for a thread.
  bool waitAllEnded(uint32_t ms);

  void writeLog(const Str& text);
  void connectIP();
  void disconnectIP();
  // The one reading of a COM name, for the identification reader and the port the job opens:
  // the text after the first "COM", or the whole name when it holds none, by the strict decimal
  // conversion (a name without a number raises the conversion error).
  static uint16_t comPortNumber(const Str& name);

  // Opens the port that comPortNumber reads from the name.
  void openCOM(const Str& name);
  void closeCOM();
  void disconnect();

  MODBUS::TRegisters readRegisters(uint8_t slave, uint16_t start, uint16_t count, int32_t attempts,
                                   uint16_t transactionId, uint16_t protocolId);
  bool writeRegister(uint8_t slave, uint16_t address, uint16_t value, int32_t attempts, uint16_t transactionId,
                     uint16_t protocolId);
  bool writeRegisters(uint8_t slave, uint16_t start, uint16_t count, const MODBUS::TRegisters& values,
                      int32_t attempts, uint16_t transactionId, uint16_t protocolId);

  bool StartDownload(const Str& label, bVect image);
  bool downloadPages();
  bool downloadProgram();

  bool checkPagesResult();
  bool checkProgramResult();
  bool waitDownloadResult(const Str& label, uint16_t resultRegister, int32_t waitS, int32_t tries, int32_t pauseMs);

  // Before the job connects, each through a reader of its own; comNumber is 0 over TCP.
  bool checkHwCompatibility(uint16_t comNumber);
  int32_t readPasswordData(uint16_t comNumber, bool& isProtected, int32_t& password);
  int32_t verifyPassword(uint16_t comNumber);
  bool checkHwPassword(uint16_t comNumber);
  int32_t readDeviceInfo(uint16_t comNumber, Str& text);

 protected:
  // The job's requests go to this master; a test hands in a recording one.
  RemoteDownloadJet(int32_t connectionType, const Str& comPort, int32_t mbAddress, int32_t baudRate, int32_t parity,
                    int32_t stopBits, Str ipAddress, int32_t tcpPort, const bVect& programImage,
                    const bVect& pagesImage, const JobParameters& params, int32_t operation, int32_t target,
                    std::unique_ptr<MODBUS::TModbusMaster> master);

  // The thread body; a test may put a body of its own in its place.
  virtual void Execute();

  const JobParameters params;
  const int32_t connectionType;
  const int32_t protectionMode;
  const Str comPort;
  const bool noHwFlowControl = true;
  const int32_t mbAddress;
  const int32_t baudRate;
  const int32_t parity;
  const int32_t stopBits;
  const Str ipAddress;
  const int32_t tcpPort;
  const int32_t unitId;
  const std::unique_ptr<MODBUS::TModbusMaster> master;
  const Str downloadFileName;
  const bVect programImage;
  const bVect pagesImage;
  const int32_t operation;
  const int32_t target;
  const int32_t numRegister;
  const bool automaticUnlockPar;
  const int32_t numRetry;
  const Str logFileName;
  const bool saveLogFile;

 private:
  friend class CurrentRemoteJet;

  // Runs on the job's own thread: waits for the job it replaces to end, then resets the status
  // block and runs the body.
  void launch(std::shared_ptr<RemoteDownloadJet> predecessor);
  void run(std::shared_ptr<RemoteDownloadJet> predecessor);
  // Until the replaced job has ended, bounded, and given up at this job's terminate request.
  bool waitForReplaced(RemoteDownloadJet& predecessor);
  bool waitEndedUntil(std::chrono::steady_clock::time_point deadline);
  bool waitAllEndedUntil(std::chrono::steady_clock::time_point deadline);
  void markEnded();

  [[noreturn]] void failLink(const char* function, int line, const Str& message);
  bool repeatRequest(int32_t attempts, const std::function<bool()>& request);

  // Steps of the register-window transfer; each request takes the next transaction id.
  void publishStep(const Str& label, const Str& text);
  [[noreturn]] void failStep(const Str& text);
  void agreeBlockSize(const Str& label, uint16_t& transactionId);
  void announceImage(const Str& label, uint32_t size, uint16_t& transactionId);
  void sendBlock(const Str& label, uint32_t index, const MODBUS::TRegisters& block, uint16_t& transactionId);
  void sendStartCommand(const Str& label, uint16_t& transactionId);
  void sendStopCommand(const Str& label);
  uint8_t slave() const { return static_cast<uint8_t>(mbAddress); }

  std::unique_ptr<HwController> makeReader(uint16_t comNumber) const;
  bool openReader(HwController& reader) const;

  void waitBeforeResult(const Str& label, int32_t waitS);
  // One read of a result register, as the poll makes it: once, straight through the master.
  std::optional<uint16_t> readResult(uint16_t resultRegister);
  // Reads the result register where the image under way cannot have been checked yet.
  void readHeldResult(uint16_t resultRegister);
  // Takes a reading of the poll: whether it is a done of the image under way.
  bool isOwnDone(uint16_t value);

  // Steps of the thread body.
  uint16_t comNumber() const;
  void runOperation();
  void showDeviceInfo(uint16_t com);
  void connectForOperation(uint16_t com);
  MODBUS::TRegisters readWindow(uint16_t start, uint16_t count);
  bool writeWindow(uint16_t address, uint16_t value);
  void endBranch(int32_t state, const Str& logLine, const std::function<void(RemoteStatus&)>& ending);
  void readProjectInfo();
  void readDeviceStatus();
  void setUnlockedFlags(RemoteStatus& status) const;
  void failUnlock();
  void unlockParameters();
  void rebootDevice();
  void refreshProjectInfo(bool pause);
  void startImage(const Str& tryText, const Str& extension, const Str& label, const Str& logLead);
  void transferDone(const Str& message);
  void reportResult(const Str& message);
  bool sendPages();
  bool sendProgram();
  void download();
  void endWithUnlock(bool programSent, bool imagesConfirmed);
  void endWaitingForUnlock(bool programCompleted);
  void endUnlockedWithoutProgram();
  void endAborted();
  void endFailed(const Str& what);
  void endUnknown();

  // Whether the result register's last reading was a done that may be an earlier image's: one
  // read around the start, and every done after it with no reading without one between. The poll
  // takes a done only after a reading without one.
  bool heldDone_ = false;
  std::atomic<bool> terminated_{false};
  std::mutex endLock_;
  std::condition_variable endChanged_;
  bool ended_ = false;
  // A replaced job that outlived the wait for it; see run().
  std::shared_ptr<RemoteDownloadJet> unended_;
  std::thread thread_;
};

}  // namespace Varnu::CTRLJET
