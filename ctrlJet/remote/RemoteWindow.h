#pragma once
// The controller's remote transfer register window (holding registers 0xFF90 to 0xFF9D) and the
// values written there.
#include <cstdint>

namespace Varnu::CTRLJET::RemoteWindow {

constexpr uint16_t FileType = 0xFF90;
constexpr uint16_t SizeHigh = 0xFF91;   // image size, bits 31..16
constexpr uint16_t SizeLow = 0xFF92;    // image size, bits 15..0
constexpr uint16_t IndexLow = 0xFF94;   // block index, bits 15..0 (the low word has the lower address here)
constexpr uint16_t IndexHigh = 0xFF95;  // block index, bits 31..16
constexpr uint16_t BlockData = 0xFF96;  // n registers
constexpr uint16_t Command = 0xFF97;
constexpr uint16_t PagesResult = 0xFF98;
constexpr uint16_t ProgramResult = 0xFF99;
constexpr uint16_t Unlock = 0xFF9A;
constexpr uint16_t DeviceStatus = 0xFF9B;
constexpr uint16_t Reboot = 0xFF9C;
constexpr uint16_t RegistersPerBlock = 0xFF9D;  // written, then read back

constexpr uint16_t PagesFileType = 4;
constexpr uint16_t ProgramFileType = 2;
constexpr uint16_t StartCommand = 1;
constexpr uint16_t StopCommand = 2;
constexpr uint16_t TransferCompleted = 1;
constexpr uint16_t UnlockValue = 0x6B1E;
// Printed illegibly in the controller's documentation; our reading, unconfirmed.
constexpr uint16_t RebootValue = 0x4A51;

}  // namespace Varnu::CTRLJET::RemoteWindow
