// The trace ring and the dispatch log of a dispatcher, and their text files.
#include <cerrno>
#include <cstdio>

#include "links/serial/SioDispatcher.h"
#include "links/serial/SioErrorCodes.h"
#include "links/serial/SioErrors.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

using Varnu::Str;

namespace {

constexpr uint32_t kMaxTraceEntries = 4000000;
constexpr int kLineWidth = 78;
// Must equal the width of the prefix in WriteDispatchLog: 8+2+8+2+12+2+8+2 = 44. Continuation
// lines are indented by it so that the data stays in one column.
constexpr int kLogDataColumn = 44;

// I/O error numbers of the runtime's file layer.
int32_t ioError(int errnoValue) {
  // Zero is never returned, so error_ can use it for no error. The writers hand the number back
  // negated: a path in a missing directory gives ENOENT and reaches the caller as -2.
  switch (errnoValue) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
      return 101;
    case EROFS:
      return 150;
    default:
      return 5;
  }
}

std::string hexByte(uint8_t byte) {
  char text[5];
  std::snprintf(text, sizeof text, "[%02X]", byte);
  return text;
}

// How a byte appears in a trace or log file.
std::string renderByte(uint8_t byte, bool inHex, bool allHex) {
  if (allHex) return hexByte(byte);
  // In hex mode a space is bracketed too, as [20]; in decimal mode it is written as is and a
  // carriage return becomes [13].
  uint8_t printable = inHex ? 0x21 : 0x20;
  if (byte >= printable && byte <= 0x7E) return std::string(1, static_cast<char>(byte));
  if (inHex) return hexByte(byte);
  return "[" + std::to_string(byte) + "]";
}

// A text file written with a running column: items wrap before column 78.
class TextFile {
 public:
  TextFile(const Str& name, bool append) {
    file_ = std::fopen(platform::toNativePath(name).c_str(), append ? "ab" : "wb");
    if (!file_) {
      error_ = ioError(errno);
      return;
    }
    // buffer_ must outlive the open stream; the destructor closes the file before the member goes
    // away.
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  }
  ~TextFile() { close(); }

  bool opened() const { return file_ != nullptr; }
  int32_t openError() const { return error_; }
  void startColumn(int column, int indent) {
    column_ = column;
    indent_ = indent;
  }
  void text(const std::string& text) {
    // The first error is kept; close reports it after all later writes.
    if (std::fputs(text.c_str(), file_) < 0 && !error_) error_ = ioError(errno);
  }
  void line(const std::string& content = "") {
    text(content + "\n");
    column_ = 0;
  }
  void item(const std::string& item) {
    int width = static_cast<int>(item.size());
    // Items are not split. With four-character items and no indent, 19 fill 76 columns and the
    // twentieth would reach 80, so it starts a new line.
    column_ += width;
    if (column_ > kLineWidth) {
      text("\n" + std::string(static_cast<size_t>(indent_), ' '));
      column_ = indent_ > 0 ? width + indent_ + 1 : width;
    }
    text(item);
  }
  int32_t close() {
    if (!file_) return error_;
    // fclose flushes what is still buffered, so a full disk may show up only here.
    if (std::fclose(file_) != 0 && !error_) error_ = ioError(errno);
    // A second call, such as the destructor's, returns the same result without closing again.
    file_ = nullptr;
    return error_;
  }

 private:
  std::FILE* file_ = nullptr;
  char buffer_[512];
  int32_t error_ = 0;
  int column_ = 0;
  int indent_ = 0;
};

std::string traceHeading(char kind) {
  if (kind == 'R') return "Receive: ";
  if (kind == 'T') return "Transmit: ";
  return std::string("Special-") + kind + ": ";
}

std::string dispatchTime(uint32_t ms) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%07u", ms);
  std::string time = digits;
  // At least seven digits are printed, so there are always three to split off: 1234 ms becomes
  // 0001.234, eight characters wide.
  time.insert(time.size() - 3, ".");
  return time;
}

std::string tableText(int32_t code) { return LookupSioMessage(code).toAnsi(); }

std::string statusTypeName(uint8_t type) {
  static const char* const kNames[] = {"(Not active)",         "(Modem status)",       "(Line status)",
                                       "(Output buffer free)", "(Output buffer used)", "(Output sent)"};
  // The order follows the st constants; a type outside the table gives an empty text.
  return type < 6 ? kNames[type] : "";
}

std::string modemBitNames(uint32_t data) {
  std::string names;
  // Bit n uses message 15601 + n, so 0x30 joins messages 15605 and 15606. Data of 0 gives empty
  // brackets.
  for (int bit = 0; bit < 8; ++bit)
    if (data & (1u << bit)) names += tableText(15601 + bit);
  while (!names.empty() && names.back() == ' ') names.pop_back();
  return "(" + names + ")";
}

std::string localTimeText() {
  std::tm now = platform::clock().localTime();
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, so year 124 is written as 24.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d, %02d:%02d:%02d", now.tm_mday, now.tm_mon + 1, now.tm_year % 100,
                now.tm_hour, now.tm_min, now.tm_sec);
  return text;
}

}  // namespace

// ---- Trace ring ----

int32_t TSioBaseDispatcher::InitTracing(uint32_t NumEntries) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // An existing ring keeps its size: another NumEntries has no effect until AbortTracing has freed
  // the ring.
  if (TraceMax == 0) {
    if (NumEntries > kMaxTraceEntries) return ecBadArgument;
    TraceQueue.assign(static_cast<size_t>(NumEntries) * 2, 0);
    TraceMax = NumEntries;
  }
  TraceIndex = 0;
  TraceWrapped = false;
  TracingOn = true;
  return ecOK;
}

int32_t TSioBaseDispatcher::ClearTracing() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  TraceIndex = 0;
  TraceWrapped = false;
  return ecOK;
}

void TSioBaseDispatcher::StartTracing() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (TraceMax > 0) TracingOn = true;
}

void TSioBaseDispatcher::StopTracing() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  TracingOn = false;
}

void TSioBaseDispatcher::AbortTracing() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  TracingOn = false;
  TraceQueue.clear();
  TraceQueue.shrink_to_fit();
  TraceMax = 0;
  TraceIndex = 0;
  TraceWrapped = false;
}

// Stores kind and byte as a pair and overwrites the oldest entry once the ring is full. Only the
// ring's size is tested here, not TracingOn.
void TSioBaseDispatcher::AddTraceEntry(char CurEntry, uint8_t CurCh) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (TraceMax == 0) return;
  TraceQueue[TraceIndex * 2] = static_cast<uint8_t>(CurEntry);
  TraceQueue[TraceIndex * 2 + 1] = CurCh;
  if (++TraceIndex == TraceMax) {
    TraceIndex = 0;
    TraceWrapped = true;
  }
}

int32_t TSioBaseDispatcher::DumpTrace(const Str& FName, bool InHex, bool AllHex) {
  return WriteTrace(FName, InHex, AllHex, false);
}

int32_t TSioBaseDispatcher::AppendTrace(const Str& FName, bool InHex, bool AllHex) {
  return WriteTrace(FName, InHex, AllHex, true);
}

int32_t TSioBaseDispatcher::WriteTrace(const Str& FName, bool InHex, bool AllHex, bool Append) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (TraceMax == 0 || (!TraceWrapped && TraceIndex == 0)) return ecOK;
  TextFile file(FName, Append);
  if (!file.opened()) {
    // A failed open discards the trace and frees the ring, so InitTracing is needed before
    // anything is recorded again.
    AbortTracing();
    return -file.openError();
  }
  // After a wrap TraceIndex points at the oldest entry. With TraceMax 4 and six entries added it
  // is 2, and the slots are read as 2, 3, 0, 1.
  uint32_t index = TraceWrapped ? TraceIndex : 0;
  uint32_t count = TraceWrapped ? TraceMax : TraceIndex;
  char previous = 0;
  for (uint32_t n = 0; n < count; ++n, index = (index + 1) % TraceMax) {
    char kind = static_cast<char>(TraceQueue[index * 2]);
    if (n == 0 || kind != previous) {
      if (n > 0) file.line("\n");
      file.line(traceHeading(kind));
      previous = kind;
    }
    file.item(renderByte(TraceQueue[index * 2 + 1], InHex, AllHex));
  }
  file.line();
  int32_t result = -file.close();
  // TraceMax is set, so this keeps the allocated ring, empties it and turns tracing on, even if it
  // was stopped before the dump.
  InitTracing(TraceMax);
  return result;
}

// ---- Dispatch log ----

bool TSioBaseDispatcher::Logging() const { return DLoggingOn; }

void TSioBaseDispatcher::InitDispatchLogging(uint32_t QueueSize) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DLoggingQueue.Clear();
  // 0 means no limit: AddDispatchEntry then drops nothing.
  DLoggingMax = QueueSize;
  DLoggingOn = true;
}

void TSioBaseDispatcher::StartDispatchLogging() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DLoggingOn = true;
}

void TSioBaseDispatcher::StopDispatchLogging() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DLoggingOn = false;
}

void TSioBaseDispatcher::ClearDispatchLogging() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DLoggingQueue.Clear();
}

void TSioBaseDispatcher::AbortDispatchLogging() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DLoggingOn = false;
  DLoggingQueue.Clear();
}

void TSioBaseDispatcher::AddDispatchEntry(TDispatchType DT, TDispatchSubType DST, uint32_t Data, const void* Buffer,
                                          uint32_t BufferLen) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (!DLoggingOn) return;
  while (DLoggingMax != 0 && DLoggingMax < static_cast<uint32_t>(DLoggingQueue.BytesQueued())) DLoggingQueue.Pop();
  // Trimming happens before the push, so the newest entry is kept whatever its size. With a limit
  // of 100 and 100 bytes queued, 20 more make 120, and the next call trims again.
  DLoggingQueue.Push(std::make_unique<TLogBuffer>(
      DT, DST, MsClock() - TimeBase, Data, static_cast<const uint8_t*>(Buffer), static_cast<int32_t>(BufferLen)));
}

void TSioBaseDispatcher::AddStringToLog(const std::string& S) {
  AddDispatchEntry(dtUser, dstNone, 0, S.data(), static_cast<uint32_t>(S.size()));
}

int32_t TSioBaseDispatcher::DumpDispatchLog(const Str& FName, bool InHex, bool AllHex) {
  return WriteDispatchLog(FName, InHex, AllHex, false);
}

int32_t TSioBaseDispatcher::AppendDispatchLog(const Str& FName, bool InHex, bool AllHex) {
  return WriteDispatchLog(FName, InHex, AllHex, true);
}

int32_t TSioBaseDispatcher::WriteDispatchLog(const Str& FName, bool InHex, bool AllHex, bool Append) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (DLoggingQueue.Count() == 0) return ecOK;
  TextFile file(FName, Append);
  // Unlike in WriteTrace, a failed open leaves the log intact, so the dump can be tried again.
  if (!file.opened()) return -file.openError();
  file.line("APRO v5.00");
  file.line("Compiler : Unknown");
  file.line("Operating System : Unknown");
  file.line("Device: " + DeviceName.toAnsi());
  file.line("Date/time: " + localTimeText());
  file.line(tableText(15501));
  file.line(tableText(15502));
  // Writing drains the queue: an entry is popped, owned by item for one round and then freed, so a
  // second dump starts from an empty log.
  while (std::unique_ptr<TIOBuffer> item = DLoggingQueue.Pop()) {
    auto* entry = static_cast<TLogBuffer*>(item.get());
    char prefix[128];
    std::string subType = entry->drSubType() == dstNone ? "" : tableText(kDispatchSubTypeNameBase + entry->drSubType());
    std::snprintf(prefix, sizeof prefix, "%8s  %-8s  %-12s  %08x  ", dispatchTime(entry->drTime()).c_str(),
                  tableText(kDispatchTypeNameBase + entry->drType()).c_str(), subType.c_str(), entry->drData());
    file.text(prefix);
    // These entries carry one byte, the status type, which is written as a name rather than as
    // data.
    bool statusTriggerEntry = (entry->drType() == dtTriggerAlloc || entry->drType() == dtTriggerDispose) &&
                              entry->drSubType() == dstStatusTrigger;
    if (entry->drMoreData() > 0 && statusTriggerEntry) {
      file.text(statusTypeName(entry->drBuffer()[0]));
    } else if (entry->drMoreData() > 0) {
      file.startColumn(kLogDataColumn, kLogDataColumn);
      for (int32_t i = 0; i < entry->drMoreData(); ++i) {
        uint8_t byte = entry->drBuffer()[i];
        // With AllHex set, dtUser bytes stay plain characters, which keeps text from
        // AddStringToLog readable.
        bool asIs = AllHex && entry->drType() == dtUser;
        file.item(asIs ? std::string(1, static_cast<char>(byte)) : renderByte(byte, InHex, AllHex));
      }
      if (entry->drSubType() == dstModemStatus) file.text(modemBitNames(entry->drData()));
    } else if (entry->drType() == dtTelnet && entry->drData() <= 42) {
      // Data from 0 to 42 selects messages 15700 to 15742; larger values get no text.
      file.text("[" + tableText(15700 + static_cast<int32_t>(entry->drData())) + "]");
    }
    file.line();
  }
  return -file.close();
}
