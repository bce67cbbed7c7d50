/*
 * Declares the two ways out of a failure code: a text for display and an exception to throw. The
 * exceptions form a tree three levels deep, with ESioException at the root, groups such as
 * EOpenComm below it and mostly one class per code below those. The classes add no data and
 * inherit the root's constructor, so the number passed in settles both ErrorCode and the text, and
 * the class serves only to select a handler. EInOutError stands outside the tree, so a handler for
 * ESioException catches neither it nor std::bad_alloc.
 */
#pragma once
// The serial library's failures travel as negative codes; these turn them into texts and into
// exceptions of the ESioException family.
#include <cstdint>
#include <exception>
#include <string>

#include "framework/Str.h"
#include "links/serial/SioUtil.h"

// One row of the message table. LookupSioMessage searches the rows by binary search, so a new row
// has to go in at its place by absolute number and not at the end.
struct SioMessageNumberLookupRecord {
  // May carry either sign, since both the search and the final match use its absolute value.
  int32_t MessageNumber;
  // Becomes the exception's message; an empty text makes SioErrorMessage ask the system instead.
  const char* MessageString;
};

// The text of the code (its absolute value taken as a signed 16-bit number); empty when the
// table has none.
Varnu::Str LookupSioMessage(int32_t code);
// LookupSioMessage, or the system's text for the code when the table has none.
Varnu::Str SioErrorMessage(int32_t code);
// The message table, ordered by increasing absolute code.
const SioMessageNumberLookupRecord* SioMessageTable(int* count);

// Root of the library's own exceptions. It holds the code as given, the message as a Str and the
// same message in UTF-8. C++ tries handlers in the order written, so a handler for this class has
// to come after those for its groups, and a group's after those for its members.
class ESioException : public std::exception {
 public:
  // The message is SioErrorMessage of the code.
  explicit ESioException(int32_t errorCode, bool passThru = false);
  // The way to raise a text that belongs to no code. The result has ErrorCode 0 and is of this
  // class itself, so handlers for the groups do not see it.
  static ESioException CreateUnknown(const Varnu::Str& message, uint8_t dummy = 0);
  // The code without its sign, cut to 16 bits: -2001 gives 2001.
  static uint16_t MapCodeToStringID(int32_t code);

  int32_t ErrorCode() const { return FErrorCode; }
  // Replaces the number alone. Message and what() keep the text chosen at construction, so after
  // this call the two may speak of different errors.
  void SetErrorCode(int32_t code) { FErrorCode = code; }
  const Varnu::Str& Message() const { return message_; }
  // Points into utf8_, so the pointer is good only as long as this exception object lives and is
  // not assigned to.
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  // Private, and inheriting the constructors does not open it: derived classes can be built only
  // from a code. A free text has to go through CreateUnknown.
  ESioException(const Varnu::Str& message, int32_t errorCode);

  // Keeps the sign it was given, negative for whatever RaiseOnErrorCode raises from its table.
  int32_t FErrorCode;
  Varnu::Str message_;
  // A stored copy, because what() hands out a bare pointer and may not throw while making one.
  std::string utf8_;
};

// The runtime's input/output error, raised for the codes -162 to -2.
class EInOutError : public std::exception {
 public:
  // Stores the number and the text without looking at either; RaiseOnErrorCode passes the code
  // with its sign removed.
  EInOutError(int32_t errorCode, const Varnu::Str& message);
  // Positive when it comes from RaiseOnErrorCode: the library's -161 is read here as 161. Code
  // that compares it with the ec constants must turn the sign first.
  int32_t ErrorCode() const { return errorCode_; }
  const Varnu::Str& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  int32_t errorCode_;
  Varnu::Str message_;
  // Backs the pointer returned by what(), as in ESioException.
  std::string utf8_;
};

// Returns the code when it is not negative or while the owner is loading; otherwise raises the
// code's class (EInOutError or std::bad_alloc for -162..-2, "Apro exception" for the rest).
int32_t RaiseOnErrorCode(const TSioBaseComponent* owner, int32_t code);

// The groups exist so that callers can catch a whole family; they are never raised themselves,
// except EProtocol.
// clang-format off
class EGeneral : public ESioException { public: using ESioException::ESioException; };
// Raised for -1002, the code that the flow control calls return for limits that do not fit the
// input buffer, and SetDtr and SetRts for a refused line change.
class EBadArgument : public EGeneral { public: using EGeneral::EGeneral; };
class EGotQuitMsg : public EGeneral { public: using EGeneral::EGeneral; };
class EBufferTooBig : public EGeneral { public: using EGeneral::EGeneral; };
// Raised for -1005 and kept apart from ENoPortSelected, -2011, which belongs to the EOpenComm
// group.
class EPortNotAssigned : public EGeneral { public: using EGeneral::EGeneral; };
// Shared by -1006, -7003, -7006 and -7012. The last three lie in the number range of the EINI
// classes, yet a handler for EINI does not catch them, because this class descends from EGeneral.
// ErrorCode tells the four apart.
class EInternal : public EGeneral { public: using EGeneral::EGeneral; };
class EModemNotAssigned : public EGeneral { public: using EGeneral::EGeneral; };
class EPhonebookNotAssigned : public EGeneral { public: using EGeneral::EGeneral; };
class ECannotUseWithWinSock : public EGeneral { public: using EGeneral::EGeneral; };
// Group of the codes -2001 to -2012, each of which has a class of its own. SioErrorCodes.h names
// some of them, such as ecCommNotOpen for -2007.
class EOpenComm : public ESioException { public: using ESioException::ESioException; };
class EBadId : public EOpenComm { public: using EOpenComm::EOpenComm; };
class EBaudRate : public EOpenComm { public: using EOpenComm::EOpenComm; };
class EByteSize : public EOpenComm { public: using EOpenComm::EOpenComm; };
class EDefault : public EOpenComm { public: using EOpenComm::EOpenComm; };
class EHardware : public EOpenComm { public: using EOpenComm::EOpenComm; };
// Raised for -2006 only. Two other codes concern memory and take other routes: -8 becomes
// std::bad_alloc and -13868 becomes ETapiNoMem, so a handler for this class sees neither.
class EMemory : public EOpenComm { public: using EOpenComm::EOpenComm; };
class ECommNotOpen : public EOpenComm { public: using EOpenComm::EOpenComm; };
class EAlreadyOpen : public EOpenComm { public: using EOpenComm::EOpenComm; };
class ENoHandles : public EOpenComm { public: using EOpenComm::EOpenComm; };
class ENoTimers : public EOpenComm { public: using EOpenComm::EOpenComm; };
class ENoPortSelected : public EOpenComm { public: using EOpenComm::EOpenComm; };
class ENotOpenedByTapi : public EOpenComm { public: using EOpenComm::EOpenComm; };
// Group of the codes -3001 and -3003 to -3010. There is no class for -3002, which is raised as a
// plain ESioException and passes by a handler for this group.
class ESerialIO : public ESioException { public: using ESioException::ESioException; };
class ENullApi : public ESerialIO { public: using ESerialIO::ESerialIO; };
class ERegisterHandlerFailed : public ESerialIO { public: using ESerialIO::ESerialIO; };
class EPutBlockFail : public ESerialIO { public: using ESerialIO::ESerialIO; };
class EGetBlockFail : public ESerialIO { public: using ESerialIO::ESerialIO; };
class EOutputBufferTooSmall : public ESerialIO { public: using ESerialIO::ESerialIO; };
class EBufferIsEmpty : public ESerialIO { public: using ESerialIO::ESerialIO; };
class ETracingNotEnabled : public ESerialIO { public: using ESerialIO::ESerialIO; };
class ELoggingNotEnabled : public ESerialIO { public: using ESerialIO::ESerialIO; };
// Raised for -3010, the last code of its group.
class EBaseAddressNotSet : public ESerialIO { public: using ESerialIO::ESerialIO; };
// Group of the codes -4001 to -4008, without gaps.
class EModem : public ESioException { public: using ESioException::ESioException; };
class EModemNotStarted : public EModem { public: using EModem::EModem; };
class EModemBusy : public EModem { public: using EModem::EModem; };
// Raised for -4003; the similarly named ENotDialing has a code of its own, -4004, so code that
// means both must catch both or the group.
class EModemNotDialing : public EModem { public: using EModem::EModem; };
class EModemNotResponding : public EModem { public: using EModem::EModem; };
class EModemRejectedCommand : public EModem { public: using EModem::EModem; };
class EModemStatusMismatch : public EModem { public: using EModem::EModem; };
// Stands out of number order, with code -4005. That does no harm, since the class table refers to
// the classes by name and not by position.
class EAlreadyDialing : public EModem { public: using EModem::EModem; };
class ENotDialing : public EModem { public: using EModem::EModem; };
// Group of the trigger codes -5001 to -5003, which SioErrorCodes.h names ecNoMoreTriggers,
// ecTriggerTooLong and ecBadTriggerHandle.
class ETrigger : public ESioException { public: using ESioException::ESioException; };
class ENoMoreTriggers : public ETrigger { public: using ETrigger::ETrigger; };
class ETriggerTooLong : public ETrigger { public: using ETrigger::ETrigger; };
class EBadTriggerHandle : public ETrigger { public: using ETrigger::ETrigger; };
// Group and raised class in one: -6006, -6008 and -6009 have no classes of their own and differ
// only in ErrorCode and text.
class EProtocol : public ESioException { public: using ESioException::ESioException; };
// Group of most codes from -7001 to -7014. It leaves out -7003, -7006 and -7012, which raise
// EInternal, and -7009, which has no class.
class EINI : public ESioException { public: using ESioException::ESioException; };
class EKeyTooLong : public EINI { public: using EINI::EINI; };
class EDataTooLarge : public EINI { public: using EINI::EINI; };
class EIniWrite : public EINI { public: using EINI::EINI; };
class EIniRead : public EINI { public: using EINI::EINI; };
class ERecordExists : public EINI { public: using EINI::EINI; };
class ERecordNotFound : public EINI { public: using EINI::EINI; };
class EDatabaseFull : public EINI { public: using EINI::EINI; };
class EDatabaseEmpty : public EINI { public: using EINI::EINI; };
class EBadFieldList : public EINI { public: using EINI::EINI; };
class EBadFieldForIndex : public EINI { public: using EINI::EINI; };
// Group of the codes -8001 to -8005, -8053 and -8060 to -8070. Numbers between these stretches,
// such as -8010, end as a plain ESioException.
class EFax : public ESioException { public: using ESioException::ESioException; };
class EFaxBadFormat : public EFax { public: using EFax::EFax; };
class EBadGraphicsFormat : public EFax { public: using EFax::EFax; };
class EConvertAbort : public EFax { public: using EFax::EFax; };
class EUnpackAbort : public EFax { public: using EFax::EFax; };
class ECantMakeBitmap : public EFax { public: using EFax::EFax; };
// Raised for -8053, which stands alone between the two stretches of its group.
class EInvalidPageNumber : public EFax { public: using EFax::EFax; };
class EFaxBadMachine : public EFax { public: using EFax::EFax; };
class EFaxBadModemResult : public EFax { public: using EFax::EFax; };
class EFaxTrainError : public EFax { public: using EFax::EFax; };
class EFaxInitError : public EFax { public: using EFax::EFax; };
// Raised for -8064. EModemBusy, -4002, and ETapiBusy, -13928, belong to other groups, so no single
// group handler below ESioException covers all three.
class EFaxBusy : public EFax { public: using EFax::EFax; };
class EFaxVoiceCall : public EFax { public: using EFax::EFax; };
class EFaxDataCall : public EFax { public: using EFax::EFax; };
class EFaxNoDialTone : public EFax { public: using EFax::EFax; };
class EFaxNoCarrier : public EFax { public: using EFax::EFax; };
class EFaxSessionError : public EFax { public: using EFax::EFax; };
class EFaxPageError : public EFax { public: using EFax::EFax; };
// Group of the codes -13801 to -13886, except -13804 and -13849, and of eight more from -13928 to
// -13942. A missing number is raised as a plain ESioException, which a handler for this group lets
// through.
class ETapi : public ESioException { public: using ESioException::ESioException; };
class ETapiAllocated : public ETapi { public: using ETapi::ETapi; };
class ETapiBadDeviceID : public ETapi { public: using ETapi::ETapi; };
class ETapiBearerModeUnavail : public ETapi { public: using ETapi::ETapi; };
class ETapiCallUnavail : public ETapi { public: using ETapi::ETapi; };
class ETapiCompletionOverrun : public ETapi { public: using ETapi::ETapi; };
class ETapiConferenceFull : public ETapi { public: using ETapi::ETapi; };
class ETapiDialBilling : public ETapi { public: using ETapi::ETapi; };
class ETapiDialDialtone : public ETapi { public: using ETapi::ETapi; };
class ETapiDialPrompt : public ETapi { public: using ETapi::ETapi; };
class ETapiDialQuiet : public ETapi { public: using ETapi::ETapi; };
class ETapiIncompatibleApiVersion : public ETapi { public: using ETapi::ETapi; };
class ETapiIncompatibleExtVersion : public ETapi { public: using ETapi::ETapi; };
class ETapiIniFileCorrupt : public ETapi { public: using ETapi::ETapi; };
class ETapiInUse : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalAddress : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalAddressID : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalAddressMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalAddressState : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalAppHandle : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalAppName : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalBearerMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCallComplMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCallHandle : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCallParams : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCallPrivilege : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCallSelect : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCallState : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCallStatelist : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCard : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCompletionID : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalConfCallHandle : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalConsultCallHandle : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalCountryCode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalDeviceClass : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalDeviceHandle : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalDialParams : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalDigitList : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalDigitMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalDigits : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalExtVersion : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalGroupID : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalLineHandle : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalLineState : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalLocation : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalMediaList : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalMediaMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalMessageID : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalParam : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalParkID : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalParkMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalPointer : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalPrivSelect : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalRate : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalRequestMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalTerminalID : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalTerminalMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalTimeout : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalTone : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalToneList : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalToneMode : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalTransferMode : public ETapi { public: using ETapi::ETapi; };
class ETapiLineMapperFailed : public ETapi { public: using ETapi::ETapi; };
class ETapiNoConference : public ETapi { public: using ETapi::ETapi; };
class ETapiNoDevice : public ETapi { public: using ETapi::ETapi; };
class ETapiNoDriver : public ETapi { public: using ETapi::ETapi; };
// Raised for -13868, which SioErrorCodes.h calls ecNoMemory. It is an ordinary exception of this
// family with code and text, unlike std::bad_alloc.
class ETapiNoMem : public ETapi { public: using ETapi::ETapi; };
class ETapiNoRequest : public ETapi { public: using ETapi::ETapi; };
class ETapiNotOwner : public ETapi { public: using ETapi::ETapi; };
class ETapiNotRegistered : public ETapi { public: using ETapi::ETapi; };
class ETapiOperationFailed : public ETapi { public: using ETapi::ETapi; };
class ETapiOperationUnavail : public ETapi { public: using ETapi::ETapi; };
class ETapiRateUnavail : public ETapi { public: using ETapi::ETapi; };
class ETapiResourceUnavail : public ETapi { public: using ETapi::ETapi; };
class ETapiRequestOverrun : public ETapi { public: using ETapi::ETapi; };
class ETapiStructureTooSmall : public ETapi { public: using ETapi::ETapi; };
class ETapiTargetNotFound : public ETapi { public: using ETapi::ETapi; };
class ETapiTargetSelf : public ETapi { public: using ETapi::ETapi; };
class ETapiUninitialized : public ETapi { public: using ETapi::ETapi; };
class ETapiUserUserInfoTooBig : public ETapi { public: using ETapi::ETapi; };
class ETapiReinit : public ETapi { public: using ETapi::ETapi; };
class ETapiAddressBlocked : public ETapi { public: using ETapi::ETapi; };
class ETapiBillingRejected : public ETapi { public: using ETapi::ETapi; };
class ETapiInvalFeature : public ETapi { public: using ETapi::ETapi; };
class ETapiNoMultipleInstance : public ETapi { public: using ETapi::ETapi; };
// From here on the numbers start again at -13928, and they have gaps: -13933, -13934 and -13937 to
// -13941 have no class.
class ETapiBusy : public ETapi { public: using ETapi::ETapi; };
class ETapiNotSet : public ETapi { public: using ETapi::ETapi; };
class ETapiNoSelect : public ETapi { public: using ETapi::ETapi; };
class ETapiLoadFail : public ETapi { public: using ETapi::ETapi; };
class ETapiGetAddrFail : public ETapi { public: using ETapi::ETapi; };
class ETapiVoiceNotSupported : public ETapi { public: using ETapi::ETapi; };
class ETapiWaveFail : public ETapi { public: using ETapi::ETapi; };
class ETapiTranslateFail : public ETapi { public: using ETapi::ETapi; };
// Group with a single member. Its code, -13980, follows the ETapi numbers, but a handler for ETapi
// does not catch it.
class ERas : public ESioException { public: using ESioException::ESioException; };
class ERasLoadFail : public ERas { public: using ERas::ERas; };
// clang-format on
