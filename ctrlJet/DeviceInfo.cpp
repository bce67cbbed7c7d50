/*
 * Reads the identification registers through a table of functions, one for each field, and formats
 * the result as text. A function's position in the table is also its index in DeviceInfo::good, so
 * the table order, FieldCount and TestResultField must change together. The good flags live in the
 * DeviceInfo itself, so single passes can be repeated by readDeviceFields or by another caller,
 * and each goes on where the last one stopped.
 */
#include "ctrlJet/DeviceInfo.h"

#include <algorithm>
#include <functional>

#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int InfoReadPasses = 5;
constexpr uint32_t InfoPassPauseMs = 20;
constexpr size_t ShortestToolVersion = 3;

// One field: reads it and tells whether what it read is good.
using FieldRead = std::function<bool(HwController&, DeviceInfo&)>;

// Builds the read of one numeric register from a field and the reader's method for it. A result of
// -1 counts as not good but is still stored, so the field shows -1 until a later pass replaces it.
FieldRead number(int32_t DeviceInfo::*field, int32_t (HwController::*read)()) {
  return [field, read](HwController& reader, DeviceInfo& info) {
    info.*field = (reader.*read)();
    return info.*field != -1;
  };
}

// The registers in the order they are read.
const std::array<FieldRead, DeviceInfo::FieldCount>& fieldReads() {
  // Built once, at the first call. A row too few would still compile and leave an empty
  // std::function at the end, which throws std::bad_function_call when it is called.
  static const std::array<FieldRead, DeviceInfo::FieldCount> reads{
      number(&DeviceInfo::vendorId, &HwController::readVendorId),
      [](HwController& reader, DeviceInfo& info) {
        info.toolVersion = reader.readToolVersion();
        // "1.0" passes with its three characters, "10" is read again in the next pass.
        return info.toolVersion.size() >= ShortestToolVersion;
      },
      number(&DeviceInfo::projectNumber, &HwController::readProjectNumber),
      number(&DeviceInfo::projectVersion, &HwController::readProjectVersion),
      number(&DeviceInfo::projectRevision, &HwController::readProjectRevision),
      [](HwController& reader, DeviceInfo& info) {
        info.projectLetters = reader.readProjectLetters();
        return !info.projectLetters.empty();
      },
      number(&DeviceInfo::firmwareCode, &HwController::readFirmwareCode),
      number(&DeviceInfo::firmwareVersion, &HwController::readFirmwareVersion),
      number(&DeviceInfo::firmwareRevision, &HwController::readFirmwareRevision),
      number(&DeviceInfo::firmwareBuild, &HwController::readFirmwareBuild),
      number(&DeviceInfo::hardwareCode, &HwController::readHardwareCode),
      number(&DeviceInfo::hardwareVersion, &HwController::readHardwareVersion),
      number(&DeviceInfo::hardwareRevision, &HwController::readHardwareRevision),
      number(&DeviceInfo::testResult, &HwController::readTestResult),
      number(&DeviceInfo::serialNumber, &HwController::readSerialNumber),
  };
  return reads;
}

// The zero-based position of testResult in the table above: vendorId is 0, projectLetters 5,
// hardwareCode 10 and testResult 13.
constexpr size_t TestResultField = 13;

Str testResultText(const DeviceInfo& info) {
  // Asked first, because a result that was never read holds 0 and would otherwise show as "NO".
  if (!info.good[TestResultField]) return u"?";
  return info.testResult == 1 ? u"OK" : u"NO";
}

}  // namespace

bool DeviceInfo::complete() const { return std::all_of(good.begin(), good.end(), [](bool each) { return each; }); }

bool readDeviceFieldsPass(HwController& reader, DeviceInfo& info) {
  // Good fields are skipped, so a bad read in a later pass cannot overwrite them.
  for (size_t field = 0; field < DeviceInfo::FieldCount; ++field)
    if (!info.good[field]) info.good[field] = fieldReads()[field](reader, info);
  return info.complete();
}

bool readDeviceFields(HwController& reader, DeviceInfo& info) {
  for (int pass = 0; pass < InfoReadPasses; ++pass) {
    if (readDeviceFieldsPass(reader, info)) return true;
    // The pause follows the last failed pass too, so a read that stays incomplete spends 5 x 20 =
    // 100 ms in pauses.
    platform::clock().sleepMs(InfoPassPauseMs);
  }
  return false;
}

// Prints the numbers as they stand, good or not; only the test result has a mark for a missing
// value. Project number 120 with letters "AB", version 3 and revision 1 gives "120 AB 3.1". Each
// line after the first brings its own line feed in front, so the text ends without one.
Str deviceInfoText(const DeviceInfo& info) {
  Str text(u"Application Project:  ");
  text << Str(info.projectNumber) << " " << info.projectLetters << " " << Str(info.projectVersion) << "."
       << Str(info.projectRevision);
  text << "\nFirmware Library:  " << Str(info.firmwareCode) << " " << Str(info.firmwareVersion) << "."
       << Str(info.firmwareRevision) << "(" << Str(info.firmwareBuild) << ")";
  text << "\nHardware Version:  " << Str(info.hardwareCode) << " " << Str(info.hardwareVersion) << "."
       << Str(info.hardwareRevision);
  text << "\nSerial Number:  " << Str(info.serialNumber);
  text << "\nTest Result:  " << testResultText(info);
  text << "\n\nTavrix Version:  " << info.toolVersion;
  text << "\nVendor ID:  " << Str(info.vendorId);
  return text;
}

}  // namespace Varnu::CTRLJET
