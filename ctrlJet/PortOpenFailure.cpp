/*
 * Turns the exception of a failed port open into one line for the technician: the general message
 * with the port number, then the cause if it is a known one. The stored exception is rethrown to
 * sort it by type and, for EInOutError, by error code. Each cause has its own function, which
 * looks up the text by key with an English wording beside it.
 */
#include "ctrlJet/PortOpenFailure.h"

#include "ctrlJet/TranslatedText.h"
#include "framework/MessageTexts.h"
#include "links/serial/SioErrors.h"
#include "platform/serial/SerialErrors.h"

namespace Varnu::CTRLJET {
namespace {

Str portDoesNotExist() {
  return translatedText("STR_MSG_PORT_DOES_NOT_EXIST",
                        u"the port does not exist (is the controller or its adapter plugged in?)");
}

Str portInUse() {
  return translatedText("STR_MSG_PORT_IN_USE_BY_ANOTHER_PROGRAM",
                        u"the port is in use by another program (close it and try again)");
}

Str portPermissionDenied() {
  return translatedText("STR_MSG_PORT_PERMISSION_DENIED",
                        u"permission denied: this user may not open the port (add the user to the dialout group: "
                        u"sudo usermod -aG dialout $USER, then log in again)");
}

Str portSimulatorGone(uint16_t number) {
  // The number goes in after the lookup, so a translation may place %d wherever its grammar needs
  // it; number 7 gives "COM7".
  return translatedText("STR_MSG_PORT_SIMULATOR_GONE", u"the simulator serving COM%d is gone (start it again)")
      .replaceAll(u"%d", Str(unsigned{number}));
}

// Only an explicit line of the port map can lead a name to such a path.
Str portNotSerialDevice(uint16_t number) {
  return translatedText("STR_MSG_PORT_NOT_A_SERIAL_DEVICE",
                        u"COM%d is bound to a path that is no serial device (correct its line in the port map of "
                        u"the registry file)")
      .replaceAll(u"%d", Str(unsigned{number}));
}

// Empty for a failure that has no cause the technician can act on.
Str openFailureCause(const std::exception_ptr& failure, uint16_t number) {
  // Rethrowing a null exception_ptr is undefined behaviour, so it is ruled out first.
  if (!failure) return Str();
  try {
    // Handlers are tried from top to bottom, so a derived type must stand above its base. The last
    // one swallows everything else, which keeps the original failure from escaping while its
    // message is being built.
    std::rethrow_exception(failure);
  } catch (const EBadId&) {
    return portDoesNotExist();
  } catch (const EAlreadyOpen&) {
    return portInUse();
  } catch (const EInOutError& error) {
    // An error code that matches none of the three leaves the handler and reaches the empty text
    // at the end.
    if (error.ErrorCode() == platform::serial::kErrorInvalidAccess) return portPermissionDenied();
    if (error.ErrorCode() == platform::serial::kErrorSimulatorGone) return portSimulatorGone(number);
    if (error.ErrorCode() == platform::serial::kErrorNotSerialDevice) return portNotSerialDevice(number);
  } catch (...) {
  }
  return Str();
}

}  // namespace

Str portOpenFailureText(uint16_t number, const std::exception_ptr& failure) {
  Str text = STR_MSG_CANNOT_OPEN_COM_PORT + " " + Str(unsigned{number});
  const Str cause = openFailureCause(failure, number);
  // Without a known cause the text ends after the port number, with no dangling colon.
  if (!cause.empty()) text << ": " << cause;
  return text;
}

}  // namespace Varnu::CTRLJET
