#pragma once
// The firmware's text command terminal (download modes 2 and 3). A break request wakes it with a
// banner; a command line ends with CR (an LF is ignored) and is echoed with CR LF before its
// answer. Files follow their command as raw bytes and end when the host falls silent: the host
// never announces a size. Mode 2 acknowledges each block with one "*" per started 64 bytes;
// mode 3 prints the count received so far and "len=" with the total at the end. A file that
// fails on the way (a block refused, the port closed or a break before its end) is dropped with
// the profile's failure verdict, and the controller keeps what it had; a unit refused alone
// (refuse-unit) leaves the file without that unit and the file goes on. A terminal that does not
// see the host close its port (close-unseen) ends such a file at its silence and stores what came;
// with --fault break-in-file a break before its end is one more byte of it (0x00), and only the
// silence ends the file.
#include <optional>
#include <string>

#include "tools/ctrlsim/sim/Context.h"

namespace ctrlsim {

class Terminal : public Protocol {
 public:
  explicit Terminal(Context& context);
  void receive(uint8_t byte) override;
  void silence(uint64_t quietMs) override;
  // A break request from the host; false when it was a byte of the file being received (a
  // terminal that reads a break as a UART does), which the line's silence then counts from.
  bool wake();
  // Nothing typed and no file coming: a Modbus request may start here.
  bool atLineStart() const { return line_.empty() && !receiving_; }
  // After a restart the terminal starts afresh.
  void reset();
  // The host closed the port.
  void hostLeft();

 private:
  enum class FileKind { Program, Pages, WebFile };

  bool modeTwo() const { return context_.profile().downloadMode == 2; }
  void execute(const std::string& line);
  // The echo of a command line and what the command does.
  void answer(const std::string& line);
  void startFile(FileKind kind, const std::string& name);
  void receiveFileByte(uint8_t byte);
  void acknowledgeBlock();
  void refuseUnit(size_t block);
  // A file's end: what the terminal types when a file ended, typed again later when an again=
  // switch aimed at the ends of files fired on it (the delay).
  using Again = std::optional<int>;
  void endFile();
  void storeWebFile(Again again);
  void endTransferMode2(Again again);
  void typeStatus(char letter, Again again);
  // An again= switch counts this end too, but the restart that follows drops its copy.
  void endTransferMode3();
  void typeEndAgain(const std::string& end, Again again);
  void pagesCrc();
  void format();
  void type(const std::string& path);
  void typeReport();
  void getApplication(const std::string& arguments);
  void followUpdateLog(uint8_t code);
  std::string updateReport(bool updated) const;

  Context& context_;
  std::string line_;
  bool receiving_ = false;
  FileKind kind_ = FileKind::Program;
  std::string fileName_;
  bVect file_;
  size_t acknowledged_ = 0;
  bool failed_ = false;
  bool skipLineFeed_ = false;
  size_t uploadCursor_[2] = {0, 0};
};

}  // namespace ctrlsim
