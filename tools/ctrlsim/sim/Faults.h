#pragma once
// Fault switches: each makes the controller fail one way the host must survive. A switch is
// armed from the command line or a test, may be limited to one protocol, may let a number of
// occasions pass first, and fires once, a given number of times, or always.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ctrlsim/sim/Profile.h"

namespace ctrlsim {

enum class FaultKind {
  DropReply,     // a reply is not sent
  CorruptReply,  // a reply's first byte is changed
  BadChecksum,   // a reply carries a wrong checksum or CRC
  Noise,         // stray bytes go out before a reply
  LateReply,     // a reply goes out value ms late
  HoldReply,     // a reply on the serial line is kept back until the simulator is told to let it go
  NotBlank,      // mode 1: the blank check answers "not blank", also after an erase
  NoEndByte,     // mode 1: a read reply lacks its final 0x31
  KernelStatus,  // mode 0: erase and write answer the status value
  StatusLetter,  // mode 2: the status letter after a transfer (value: the letter)
  ResultCode,    // mode 3: the code after "Program END"
  NakBlock,      // mode 2 and web files: a block is refused with "X"
  RefuseUnit,    // mode 2 and web files: a block's reply refuses one unit, the file goes on without it
  BreakInFile,   // a break during a file is a byte of it: the file ends only at the terminal's silence
  NoClose,       // "file transfer closed" is not printed
  Silent,        // the terminal does not answer a wake-up
  NoEcho,        // the terminal does not echo a command line
  NoInvite,      // mode 2: no invitation after "program" or "orma"
  NoLen,         // mode 3: no "len=" after the image
  WrongLen,      // mode 3: "len=" counts one byte less than came
  NoStart,       // mode 3: the log lacks "Program START"
  NoEnd,         // mode 3: the log lacks "Program END"
  NoCode,        // mode 3: "Program END" without its result code
  EndLine,       // mode 3: the log's end line reads text instead of "Program END (N)"
  NoFormatOk,    // no "format ok" after "format 2"
  NoSize,        // upload: no size line after the size query
  SizeZero,      // upload: the size line says 0
  ShortReply,    // a reply is cut to its first byte
  FlashDiffers,  // mode 1: a block is acknowledged but one bit of it is not programmed
  UncheckedProgram,  // mode 1: a block programmed over old contents is acknowledged, holding both
  DropBlockAck,  // mode 1: a programmed block is not acknowledged
  RegsMismatch,  // remote: registers per block read back one more than written
  RemoteResult,  // remote: the result register shows value instead of 1
  Vanish,        // the port disappears during a restart and comes back later
  NoUpdate,      // the report after an update says "NO UPDATE"
  Withhold,      // Modbus: reads that touch register value get no answer
  MuteRegister,  // remote: a request naming register value is lost (not taken, not answered)
  RefuseRegister,  // remote: a request naming register value gets an exception reply
  DeviceStatus,    // remote: the device-status register shows value
  NoFamily,        // the hardware-family text reads empty
  ShortRead,       // Modbus: a read starting at register value answers one register fewer
  ResultLate,      // remote: a read of a result register shows 0 while the switch fires
  ResultKept,      // remote: the start leaves the result registers as they were
  UnreadableDrive,  // on USB: the drive shown at a restart holds no file system
  CloseUnseen,      // the terminal does not see the host close its port: a file ends at its silence
  ReportSlow,       // the report is typed with pauses longer than 2 s between its lines
  ReportLate,       // the terminal answers the report command value ms late, its echo included
  Renumber,         // on USB: the port comes back from a restart under another node
  Twice,           // a reply goes out again value ms later
  DataWait,        // mode 1: the kernel waits value ms for a block's data, then takes it as commands
  WaitFromCommand,  // mode 1: the kernel counts that wait from the write command, not from its yes
  Say,              // the terminal types a line of its own (text) before a status letter or a reply
  Again,            // a file's end or a reply is typed again value ms later, after what came meanwhile
};

// Which protocol a reply belongs to, so a switch can be aimed at one of them. Block is the
// terminal's replies to the blocks of a file alone: a switch on the terminal fires on them too.
// Status and Close are no replies but the terminal's moments a switch counts instead: the status
// letters after a mode-2 program or pages, and the ends of the files it received (program, pages,
// web file).
enum class Channel { Any, Boot, Kernel, Modbus, Terminal, Block, Status, Close };

class FaultError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Fault {
  FaultKind kind;
  int value = 0;
  Channel channel = Channel::Any;
  int skip = 0;    // occasions that pass unharmed first
  int times = 1;   // occasions that fail; -1 for every one
  std::string text = {};  // the value of a switch that takes a text (say=)
};

// The lines a simulator serves: the serial line (a pseudo-terminal or a port on USB), Modbus TCP;
// whether the serial line is a port on USB, whose controller shows a drive at a restart.
struct SimulatorLines {
  bool serial = false;
  bool tcp = false;
  bool usb = false;
};

class Faults {
 public:
  // "name[=value][,on=boot|kernel|modbus|terminal|block|status|close][,skip=N][,times=N|always]"; a text
  // value holds no comma.
  static Fault parse(const std::string& spec);
  // Why the switch can never fire on this product served on these lines (its download mode has no
  // occasion for it, on= aims it at replies it is not taken on or that never come), or nothing
  // when it can.
  static std::string neverFires(const Fault& fault, const Profile& profile, const SimulatorLines& lines);
  static std::string help();

  void add(const Fault& fault) { faults_.push_back(fault); }
  // The value of the first switch of this kind that fires on this occasion; counts it down.
  std::optional<int> take(FaultKind kind, Channel channel = Channel::Any);
  // The text of the first switch of this kind that fires on this occasion; counts it down.
  std::optional<std::string> takeText(FaultKind kind, Channel channel);
  // The values of every switch of this kind that is still armed, without counting them down.
  std::vector<int> armed(FaultKind kind) const;
  // Whether a switch of this kind aimed at this value (a register) fires; counts it down.
  bool takeAimed(FaultKind kind, int value);

 private:
  // The first switch of this kind aimed at this occasion that fires on it, counted down.
  const Fault* firing(FaultKind kind, Channel channel);
  static bool fire(Fault& fault);

  std::vector<Fault> faults_;
};

}  // namespace ctrlsim
