#pragma once
// Download mode 0: the RAM kernel loaded through the processor's boot ROM, then the program
// written into the flash blocks through the kernel's commands.
#include "ctrlJet/local/DownloadModes.h"

namespace Varnu::CTRLJET {

// Loads job.secondImage at InitRam through the boot ROM and jumps to it.
void dwlKernel(DwlJet& job);
// Appends the kernel trailer of the frame's bytes.
void appendCmdTrailer(bVect& frame);
// Sends one kernel command (its trailer appended to frame) and returns the reply's payload;
// raises RunTimeError for no reply, a one-byte reply, or a wrong echo or checksum, and
// DeviceError once any exchange since the kernel's first command is in doubt.
bVect sendCmd(DwlJet& job, bVect& frame, int16_t expectedCount, int32_t timeoutMs, uint8_t skip);
// Writes job.programImage into the flash blocks of the parameters.
void dwlProg(DwlJet& job);

const DownloadModeSteps& downloadMode0Steps();

}  // namespace Varnu::CTRLJET
