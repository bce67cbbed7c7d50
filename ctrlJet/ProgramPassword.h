#pragma once
// The program password: the controller's protection flag and stored password, read through a
// short-lived reader, and the password the user types for an upload. Free functions, so that
// any job holding a reader can use them.
#include <cstdint>
#include <functional>

#include "framework/Str.h"
#include "links/modbus/HwController.h"

namespace Varnu::CTRLJET {

// Results of reading the protection data.
constexpr int32_t ProtectionNoLink = 0;
constexpr int32_t ProtectionRead = 1;
constexpr int32_t ProtectionIncomplete = 2;

// Results of a password verification.
constexpr int32_t PasswordUnchecked = 0;  // no link, or the controller is not protected
constexpr int32_t PasswordMatches = 1;
constexpr int32_t PasswordIncomplete = 2;
constexpr int32_t PasswordDiffers = 3;

// A refused entry: a successfully read controller password never has this value.
constexpr int32_t RefusedPassword = -1;

struct ProtectionData {
  int32_t result = ProtectionNoLink;
  bool isProtected = false;
  int32_t password = -1;
};

// Up to five attempts, each opening and closing the reader's link, 20 ms apart, until flag and
// password have both been read.
ProtectionData readProtectionData(HwController& reader);
// The same with the link opened through open (a remote job's reader opens with the job's
// settings or over TCP).
ProtectionData readProtectionData(HwController& reader, const std::function<bool()>& open);

// A read other than ProtectionRead stands; an unprotected controller is not checked; the password
// to check is asked for only when it is needed.
int32_t passwordVerdict(const ProtectionData& data, const std::function<int32_t()>& passwordToCheck);

// The password in an entry typed with the user's decimal separator: its integer part, truncated
// toward zero. An entry that is no number, or lies outside -2147483640..2147483640, is refused
// with an error box and gives RefusedPassword.
int32_t passwordFromEntry(const Str& entry);

// Asks the user in an input box (default "0"; a cancel gives it) and applies passwordFromEntry.
int32_t askProgramPassword();

}  // namespace Varnu::CTRLJET
