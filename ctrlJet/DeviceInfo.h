#pragma once
// The device information: fifteen identification registers read through a reader and the
// seven-line text both jobs show for them. Free functions, so that any job holding a reader can
// use them.
#include <array>
#include <cstdint>

#include "framework/Str.h"
#include "links/modbus/HwController.h"

namespace Varnu::CTRLJET {

// The fields as last read; before any read the numbers are 0 and the texts empty.
struct DeviceInfo {
  static constexpr size_t FieldCount = 15;

  int32_t vendorId = 0;
  Str toolVersion;
  int32_t projectNumber = 0;
  int32_t projectVersion = 0;
  int32_t projectRevision = 0;
  Str projectLetters;
  int32_t firmwareCode = 0;
  int32_t firmwareVersion = 0;
  int32_t firmwareRevision = 0;
  int32_t firmwareBuild = 0;
  int32_t hardwareCode = 0;
  int32_t hardwareVersion = 0;
  int32_t hardwareRevision = 0;
  int32_t testResult = 0;
  int32_t serialNumber = 0;
  // Which fields hold a good value, in reading order.
  std::array<bool, FieldCount> good{};

  bool complete() const;
};

// Up to five passes, 20 ms apart, each reading in table order every field not yet good; true
// once all fifteen are.
bool readDeviceFields(HwController& reader, DeviceInfo& info);
// One such pass, for a reader that opens its link afresh for every pass.
bool readDeviceFieldsPass(HwController& reader, DeviceInfo& info);

// The seven lines; the labels are never translated.
Str deviceInfoText(const DeviceInfo& info);

}  // namespace Varnu::CTRLJET
