#pragma once
// The controller's identification registers (holding registers, read with function 0x03).
#include <cstdint>

namespace Varnu::CTRLJET::IdentRegister {

constexpr uint16_t ModelName = 0xFDE8;  // 8 registers of text
constexpr uint16_t FamilyName = 0xFDF0;  // 5 registers of text
constexpr uint16_t ProjectNumber = 0xFF30;
constexpr uint16_t ProjectVersion = 0xFF31;
constexpr uint16_t ProjectRevision = 0xFF32;
constexpr uint16_t FirmwareCode = 0xFF33;
constexpr uint16_t FirmwareVersion = 0xFF34;
constexpr uint16_t FirmwareRevision = 0xFF35;
constexpr uint16_t VendorId = 0xFF37;
constexpr uint16_t HardwareCode = 0xFF38;
constexpr uint16_t ToolVersion = 0xFF39;  // 4 registers, shown joined by "."
constexpr uint16_t ProjectLetters = 0xFF3D;
constexpr uint16_t IdentCode = 0xFF41;
constexpr uint16_t SerialNumber = 0xFF42;
constexpr uint16_t TestResult = 0xFF43;
constexpr uint16_t HardwareVersion = 0xFF44;
constexpr uint16_t HardwareRevision = 0xFF45;
constexpr uint16_t FirmwareBuild = 0xFF47;
constexpr uint16_t ProtectionFlag = 0xFF4F;  // 1: the program is password protected
constexpr uint16_t Password = 0xFF50;  // 2 registers: low word, then high word

constexpr int32_t ModelNameCount = 8;
constexpr int32_t FamilyNameCount = 5;
constexpr int32_t ToolVersionCount = 4;
constexpr int32_t PasswordCount = 2;

}  // namespace Varnu::CTRLJET::IdentRegister
