#pragma once
// The parameter map a local job is given, and the duration the window counts down from.
#include "catalogue/Product.h"
#include "framework/bVect.h"

// The window's choices the map reads.
struct LocalJobOptions {
  int operation = 0;               // 0 download, 1 upload, 2 pages, 3 web area, 4 device information
  bool eraseOnly = false;          // operation 3: format the web area only
  bool webSingleFile = false;      // operation 3: rbDownloadSingle_WEB
  bool unattendedRun = false;
  bool fullDownload = false;       // chkFullDownload
  bool skipHwComp = false;         // chkSkipHwComp
  int userProgramMode = 0;         // 0 Auto, 1 DTR, 2 DTR-RTS, 3 Manual
  bool checkFlashShown = false;    // chkCheckFlashAfterDownload visible ...
  bool checkFlashChecked = false;  // ... and checked
  Varnu::Str selectedPath;         // getSelectedFile, untrimmed
};

// Every key of the map: the window's options, the product's and processor's keys
// (writeJobParameters, blocks keyed by position), "CheckCRC_TVXE" 1, the program password of the
// image (rule below) and, for operation 3, the web keys.
JobParameters localJobParameters(const Product& product, const bVect& programImage, const LocalJobOptions& options);

// "ProgramPassword" -1 and "ProgramEnablePassword" 0, unless a download (operation 0) of a
// download-mode-2 product with protection mode 1 carries them: with m the processor's
// IDSection_Mask, the little-endian signed 32-bit value at m + 104 when the image holds m + 108
// bytes, and the byte at m + 116 when it holds m + 117.
void writeProgramPassword(JobParameters& parameters, const Processor& processor, int operation, const bVect& programImage);
// The password keys the image carries, over whatever the map holds (the rule above without its
// conditions); a key whose bytes the image lacks is left alone.
void writeImagePassword(JobParameters& parameters, int idSectionMask, const bVect& programImage);

// Seconds: n × 8 / (KernelRate × 60 / 100) + 2 × (TimeActiveReset / 1000) + 5 in integer
// arithmetic, n the program image's size (0 for an empty one or a web path). A KernelRate that
// makes the divisor 0 or less leaves out the transfer term.
int jobEstimateSeconds(std::size_t programBytes, const Processor& processor);
