/*
 * Builds the parameter map for a local job and estimates how long the job will take.
 * localJobParameters() writes the password keys, the window's options, the product's keys and then
 * the remaining keys, the web keys last. The estimate stands apart from the map and needs only the
 * image size and the processor.
 */
#include "app/LocalJobParameters.h"

#include <cstdint>

#include "app/OperationLevel.h"

using Varnu::Str;

namespace {

constexpr std::size_t kPasswordOffset = 104;
constexpr std::size_t kEnableOffset = 116;

void writeWebKeys(JobParameters& parameters, const LocalJobOptions& options) {
  if (options.operation != 3) return;
  if (options.eraseOnly) {
    parameters[u"OnlyFormat_WEB"] = u"1";
    // When only erasing, the two file keys below are not written.
    return;
  }
  parameters[u"UseRemoteDwlFiles"] = u"1";
  parameters[u"OnlyFormat_WEB"] = u"0";
  parameters[u"DwlSingleFile_WEB"] = Str(options.webSingleFile);
}

}  // namespace

void writeImagePassword(JobParameters& parameters, int idSectionMask, const bVect& image) {
  // A negative mask would turn into a huge offset when made unsigned.
  if (idSectionMask < 0) return;
  const std::size_t at = static_cast<std::size_t>(idSectionMask) + kPasswordOffset;
  if (image.size() >= at + 4) {
    // The top byte is widened first, as shifting it by 24 as an int could reach the sign bit.
    // Bytes D2 04 00 00 give 1234; four FF bytes give -1.
    const std::uint32_t bits = image[at] | image[at + 1] << 8 | image[at + 2] << 16 | std::uint32_t{image[at + 3]} << 24;
    parameters[u"ProgramPassword"] = Str(static_cast<int>(bits));
  }
  const std::size_t enableAt = static_cast<std::size_t>(idSectionMask) + kEnableOffset;
  if (image.size() > enableAt) parameters[u"ProgramEnablePassword"] = Str(int{image[enableAt]});
}

void writeProgramPassword(JobParameters& parameters, const Processor& processor, int operation, const bVect& image) {
  // The defaults go in first, so a key whose bytes the image lacks keeps its default.
  parameters[u"ProgramPassword"] = Str(-1);
  parameters[u"ProgramEnablePassword"] = Str(0);
  if (operation == 0 && processor.downloadMode == 2 && processor.protectionMode == 1)
    writeImagePassword(parameters, processor.idSectionMask, image);
}

JobParameters localJobParameters(const Product& product, const bVect& programImage, const LocalJobOptions& options) {
  JobParameters parameters;
  writeProgramPassword(parameters, product.processor, options.operation, programImage);
  parameters[u"FullDownload"] = Str(options.fullDownload);
  parameters[u"CheckHwCompatibility"] = checkHwCompatibility(options.unattendedRun, options.skipHwComp);
  parameters[u"UserProgramMode"] = Str(options.userProgramMode);
  writeJobParameters(product, parameters);
  // Keys set from here on replace any of the same name that writeJobParameters() wrote.
  parameters[u"CheckCRC_TVXE"] = Str(1);
  parameters[u"ExecFlashCheck"] = Str(options.checkFlashShown && options.checkFlashChecked);
  parameters[u"prgPath"] = options.selectedPath;
  writeWebKeys(parameters, options);
  return parameters;
}

int jobEstimateSeconds(std::size_t programBytes, const Processor& processor) {
  // A rate of 115200 gives 69120; 100000 bytes then take 800000 / 69120 = 11 s, and a reset time
  // of 1500 adds 2 * 1 + 5, in all 18 s.
  const std::int64_t divisor = std::int64_t{processor.kernelRate} * 60 / 100;
  const int resetSeconds = processor.timeActiveReset / 1000;
  const int fixed = 2 * resetSeconds + 5;
  if (divisor <= 0) return fixed;
  return static_cast<int>(programBytes * 8 / static_cast<std::uint64_t>(divisor)) + fixed;
}
