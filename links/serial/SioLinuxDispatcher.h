#pragma once
// The device layer under a port's dispatcher: the device slots over a SerialDevice, and the
// read, write and status threads that move bytes and events between the device and the
// dispatcher (the dispatch thread is the base's). The device is opened by port name through a
// backend: the port map and a tty for the program, a FakeDevice or a pseudo-terminal for tests.
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "links/serial/SioDispatcher.h"

// What the port asks of a device it opens: the DTR and RTS levels to set at once (none while
// flow control owns the line).
struct TSioOpenRequest {
  std::optional<bool> dtr;
  std::optional<bool> rts;
};

struct TSioDeviceBackend {
  // Opens a port by name ("COM3"); 0 and the device, or a Windows error number.
  std::function<int(const std::string& comName, const TSioOpenRequest& request,
                    std::shared_ptr<platform::serial::SerialDevice>& device)>
      Open;
  // Whether the named port exists, without opening it.
  std::function<bool(const std::string& comName)> Exists;
};

// The program's backend: the port map and the Linux tty layer.
TSioDeviceBackend SystemSerialBackend();

class TSioLinuxDispatcher : public TSioBaseDispatcher {
 public:
  // Without threads (runThreads false) a test drives the threads' steps itself.
  TSioLinuxDispatcher(TSioBaseComponent* Owner, TSioDeviceBackend Backend = SystemSerialBackend(),
                      bool RunThreads = true);
  ~TSioLinuxDispatcher() override;

  int32_t DeviceEscape(int32_t Func) override;
  int32_t DevicePurge(int32_t Queue) override;
  int32_t DeviceErrors(TComStat& Stat) override;
  int32_t DeviceEventMask(int32_t Mask) override;
  int32_t DeviceGetState(TDCB& DCB) override;
  int32_t DeviceRead(uint8_t* Buf, uint32_t Count) override;
  int32_t DeviceSetState(TDCB& DCB) override;
  int32_t DeviceWrite(const uint8_t* Buf, uint32_t Count) override;
  bool DeviceWaitEvent(uint32_t& Mask) override;
  bool DeviceSetupQueues(uint32_t InSize, uint32_t OutSize) override;
  void StartThreads() override;
  void StopThreads() override;
  uint32_t OutputUsed() override;
  uint32_t OutputPending() override;
  uint64_t OutputLeftMs() override;
  uint32_t QueuedInput() override;
  int32_t OpenCom(const Varnu::Str& ComName, uint32_t InQueue, uint32_t OutQueue) override;
  int32_t CloseCom() override;
  bool CheckPort(const Varnu::Str& ComName) override;
  int32_t ProcessCommunications() override;
  bool AwaitInput(uint32_t TimeoutMs, const std::function<bool()>& Ready) override;
  void AcceptDataCycles(platform::WindowHandle Window) override;

  // One step of each thread, for tests that run without threads; the read step takes all the
  // device holds.
  void StepRead();
  void StepStatus(uint32_t timeoutMs = 0);
  void StepWrite();
  void StepDispatch();

 private:
  struct Thread {
    std::thread thread;
    std::atomic<bool> running{false};
  };
  // Who reads the device: the read thread, a reader waiting for input (AwaitInput), or the opening
  // thread waiting for messages.
  enum class Reader { Thread, Waiter, Watcher };
  class InputWatch;

  void Start(Thread& thread, const std::function<void()>& body);
  void WaitGone(Thread& thread);
  void WaitGoneBounded(Thread& thread);

  void ReadThreadBody();
  void WriteThreadBody();
  void StatusThreadBody();
  // 0, or -160 when the device failed, or -13868 when no item could be had. Bounded, it stops
  // while the queue is over the input size.
  int32_t ReadAvailable(bool Bounded);
  // The reads of ReadAvailable; Unannounced counts the bytes queued and not announced yet.
  int32_t ReadUntilEmpty(std::unique_ptr<TDataBuffer>& Item, Reader Who, bool Bounded, uint32_t& Unannounced);
  // One read into the reader's Item, bounded as ReadAvailable: 0 with the bytes read in Count (0
  // when there were none), or the error as ReadAvailable gives it.
  int32_t ReadInto(std::unique_ptr<TDataBuffer>& Item, Reader Who, bool Bounded, int32_t& Count);
  // One read of what the device holds into Item, its bytes queued at once: reads are queued in the
  // order they were made, whichever thread made them. The count, or the device's error (negative);
  // 0 when the device held nothing or a waiting reader reads in the read thread's stead.
  int32_t ReadOnce(std::unique_ptr<TDataBuffer>& Item, Reader Who);
  // Blocks a waiting reader in the device's poll for up to TimeoutMs and reads what comes.
  void ReadWhileWaiting(std::unique_ptr<TDataBuffer>& Item, uint32_t TimeoutMs, bool& Failed);
  // Whether the read thread stays off the device, left to readers that wait for input.
  bool DirectReadingInUse();
  // The opening thread's waits for messages: the device's descriptor to watch (or what
  // InboxWatch::beginWait gives when there is none), the reads when it is readable, the wait's end.
  int BeginWatchedWait();
  void ReadWatched();
  void EndWatchedWait();
  int32_t ReadStatusEvent(uint32_t timeoutMs);
  int32_t DrainOutput();
  int32_t WriteBlock(const std::vector<uint8_t>& block);
  bool FlushRequested();
  void CloseDevice();
  // The head data item, after dropping those read before the last input flush; nullptr when the
  // head is no data item (it is left listed and not in use).
  TDataBuffer* FreshDataHead();
  bool QueueOverInputSize() const;
  // Output the port still holds: the ring's and the block in the write thread's hands.
  uint32_t HeldOutput();
  // The bytes of a block written to the device at once, on the caller's thread.
  uint32_t WriteDirect(const uint8_t* Buf, uint32_t Count);

  TSioDeviceBackend Backend;
  const bool RunThreads;
  Thread ComThread, OutThread, StatusThread, DispThread;
  std::atomic<std::thread::id> DispThreadId{};
  // Bytes of the block the write thread copied out of the ring and has not handed over yet.
  std::atomic<uint32_t> InFlight{0};
  // When the last byte the port held went to the device: stamped before the count that shows it
  // gone drops to 0, so a reader that sees nothing held sees the stamp of the last block.
  std::atomic<uint64_t> OutputLeftAt{0};
  // The read thread's read buffer; the queue gets copies of what it reads.
  std::unique_ptr<TDataBuffer> HeldItem;
  // A device read and the input flush exclude each other, so every item is either older than a
  // flush (and dropped) or newer.
  std::mutex ReadLock;
  std::atomic<uint64_t> FlushGeneration{0};
  // Set when the dispatch thread takes items: a read thread that stopped reading because the
  // queue was over the input size looks again.
  SioEvent QueueRoom{false};
  std::atomic<bool> ReaderHeld{false};
  // Readers waiting in AwaitInput (counted under ReadLock): the read thread leaves the device to
  // them, and ReadersGone wakes it when the last one leaves a port with handlers.
  std::atomic<int> DirectReaders{0};
  SioEvent ReadersGone{false};
  // Waits begun so far, and the count the read thread saw last (its own).
  std::atomic<uint64_t> DirectWaits{0};
  uint64_t SeenDirectWaits = 0;
  // The same for the opening thread's waits for messages, which keep the read thread off the
  // device between them whatever the handlers: they follow each other closely while that thread
  // pumps, and the read thread takes over a wait period after it stops.
  std::atomic<uint64_t> WatchedWaits{0};
  uint64_t SeenWatchedWaits = 0;
  // The opening thread's watch on the device, and the buffer its reads fill; a watch that met a
  // device failure stops watching and leaves the failure to the read thread to report.
  std::shared_ptr<InputWatch> Watch;
  std::unique_ptr<TDataBuffer> WatchItem;
  std::atomic<bool> WatchFailed{false};
};
