// The CRC of the display pages the controller holds, asked of its terminal: the host computes
// no CRC, it compares the controller's value with the one the pages image carries at its end.
#include "ctrlJet/local/DwlJet.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/TerminalReader.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int32_t PromptPolls = 10;
constexpr int32_t PromptPollMs = 200;
constexpr uint32_t AfterCheckMs = 50;

// The terminal's answer: one line between the command's echo and the prompt, or nothing.
Str crcLine(const TerminalReader& reader) {
  return reader.answered() && reader.answer().size() == 1 ? reader.answer().front().trim() : Str();
}

// The low 32 bits of the hexadecimal value; 0 when the text is not wholly hexadecimal digits.
uint32_t crcValue(const Str& digits) {
  if (digits.empty() || digits.size() > 16) return 0;
  uint64_t value = 0;
  for (char16_t unit : digits) {
    const int digit = unit >= u'0' && unit <= u'9'   ? unit - u'0'
                      : unit >= u'a' && unit <= u'f' ? unit - u'a' + 10
                      : unit >= u'A' && unit <= u'F' ? unit - u'A' + 10
                                                     : -1;
    if (digit < 0) return 0;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

uint32_t DwlJet::checkPagesCrc() {
  setBaudRate(TerminalRate);
  flushInput();
  status().setPhase(STR_MSG_VERIFYING_CRCE);
  wakeTerminalWithBreaks();
  flushInput();
  writeBlock({'C', 'R', 'C', 'E', '\r', '\n'});
  processMessages();
  TerminalReader reader({u"CRCE", Str(), false});
  listen(reader, [&reader] { return reader.answered(); }, PromptPolls, PromptPollMs, OnTerminate::Abort);
  const uint32_t crc = crcValue(crcLine(reader));
  setBreak(true);
  pause(AfterCheckMs);
  return crc;
}

}  // namespace Varnu::CTRLJET
