#pragma once
// Download mode 1: the boot ROM's five-step sequence loads the RAM kernel; the kernel blank
// checks, erases, writes the program into the flash regions in CRC-protected blocks of 512
// bytes and reads it back for the verification.
#include <optional>

#include "ctrlJet/local/DownloadModes.h"

namespace Varnu::CTRLJET {

// The kernel's hello, and its yes: the answer to the hello and to its commands, and the frame
// of its block reads.
constexpr uint8_t Hello = 0xE8;
constexpr uint8_t KernelYes = 0x31;
constexpr int32_t HelloTimeoutMs = 5000;
// Longer than any pause inside an answer sent whole: a USB adapter may hold bytes back for up to
// 16 ms, and a byte takes 8 ms at 1200 baud.
constexpr uint32_t WithinAnswerMs = 30;

void dwlKernelMode1(DwlJet& job);
// How the kernel's greeting went: never answered; in step (its one hello answered in time by 0x31
// alone, or answers gone astray, a hello sent again, an answer late or with a byte beside it, and
// the kernel shown in step since); or astray and not shown in step.
enum class Greeting { Unanswered, InStep, Astray };
// The kernel's hello until it answers; the job's exchanges in doubt count from there, or from a
// proof that the two sides are in step after it.
Greeting greetKernel(DwlJet& job);
// Whether the kernel was shown to owe no answer any more (the job's owed answers then cleared),
// within a few tries; false when it could not be shown.
bool provenInStep(DwlJet& job);
void dwlProgMode1(DwlJet& job);
// The flash regions read in 512-byte blocks, whole blocks up to the limit (0: the whole area).
// Raises the read error where the blocks cannot be shown to be their own replies.
bVect readFlashMode1(DwlJet& job, uint32_t limit);
// One read of a block whose reply comes whole: no byte between its CRC and its end byte, and
// the CRC right. The block's bytes, or none.
std::optional<bVect> blockReadWhole(DwlJet& job, uint32_t address, int32_t timeoutMs);
void checkFlashWithProgDwl_Mode1(DwlJet& job);
// Before "OK" on the kernel's one-byte answers: whether blocks read back show the erase (or the
// blank the kernel claimed) and the writes took effect. False puts the download in doubt.
bool writesShownByReads(DwlJet& job);

const DownloadModeSteps& downloadMode1Steps();

}  // namespace Varnu::CTRLJET
