/*
 * Turns the library's negative codes into texts and exceptions. RaiseOnErrorCode looks for the
 * code in the class table; the raiser found there builds the exception, whose constructor fetches
 * its own text through SioErrorMessage, first from the message table and then from the system. A
 * code without a class ends as std::bad_alloc, EInOutError or a plain ESioException, depending on
 * its range. The class table is built on first use and only read afterwards.
 */
#include "links/serial/SioErrors.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "platform/serial/SerialErrors.h"

using Varnu::Str;

namespace {

// The narrowing comes before the absolute value, so -2007 and 2007 both give 2007, while 65535
// becomes -1 and gives 1. Going back to 32 bits before std::abs lets -32768 give 32768, which 16
// signed bits could not hold.
int32_t tableKey(int32_t code) { return std::abs(static_cast<int32_t>(static_cast<int16_t>(code))); }

// One function per class, so that the table can hold plain pointers. The throw names E itself,
// which lets handlers for E, for its group and for ESioException catch it.
template <class E>
[[noreturn]] void raise(int32_t code) {
  throw E(code);
}

using Raiser = void (*)(int32_t);

// Every code that raises a class of its own, by decreasing code.
const std::unordered_map<int32_t, Raiser>& classTable() {
  // The order serves the reader only, since the lookup hashes the code. Several codes may share a
  // class: -7003, -7006 and -7012 raise EInternal just as -1006 does. Gaps such as -3002, -7009,
  // -13804 and -13849 have no entry and reach the end of RaiseOnErrorCode. A new code needs its
  // entry here as well as its class in the header.
  static const std::unordered_map<int32_t, Raiser> table = {
      {-1002, &raise<EBadArgument>},
      {-1003, &raise<EGotQuitMsg>},
      {-1004, &raise<EBufferTooBig>},
      {-1005, &raise<EPortNotAssigned>},
      {-1006, &raise<EInternal>},
      {-1007, &raise<EModemNotAssigned>},
      {-1008, &raise<EPhonebookNotAssigned>},
      {-1009, &raise<ECannotUseWithWinSock>},
      {-2001, &raise<EBadId>},
      {-2002, &raise<EBaudRate>},
      {-2003, &raise<EByteSize>},
      {-2004, &raise<EDefault>},
      {-2005, &raise<EHardware>},
      {-2006, &raise<EMemory>},
      {-2007, &raise<ECommNotOpen>},
      {-2008, &raise<EAlreadyOpen>},
      {-2009, &raise<ENoHandles>},
      {-2010, &raise<ENoTimers>},
      {-2011, &raise<ENoPortSelected>},
      {-2012, &raise<ENotOpenedByTapi>},
      {-3001, &raise<ENullApi>},
      {-3003, &raise<ERegisterHandlerFailed>},
      {-3004, &raise<EPutBlockFail>},
      {-3005, &raise<EGetBlockFail>},
      {-3006, &raise<EOutputBufferTooSmall>},
      {-3007, &raise<EBufferIsEmpty>},
      {-3008, &raise<ETracingNotEnabled>},
      {-3009, &raise<ELoggingNotEnabled>},
      {-3010, &raise<EBaseAddressNotSet>},
      {-4001, &raise<EModemNotStarted>},
      {-4002, &raise<EModemBusy>},
      {-4003, &raise<EModemNotDialing>},
      {-4004, &raise<ENotDialing>},
      {-4005, &raise<EAlreadyDialing>},
      {-4006, &raise<EModemNotResponding>},
      {-4007, &raise<EModemRejectedCommand>},
      {-4008, &raise<EModemStatusMismatch>},
      {-5001, &raise<ENoMoreTriggers>},
      {-5002, &raise<ETriggerTooLong>},
      {-5003, &raise<EBadTriggerHandle>},
      {-6006, &raise<EProtocol>},
      {-6008, &raise<EProtocol>},
      {-6009, &raise<EProtocol>},
      {-7001, &raise<EKeyTooLong>},
      {-7002, &raise<EDataTooLarge>},
      {-7003, &raise<EInternal>},
      {-7004, &raise<EIniWrite>},
      {-7005, &raise<EIniRead>},
      {-7006, &raise<EInternal>},
      {-7007, &raise<ERecordExists>},
      {-7008, &raise<ERecordNotFound>},
      {-7010, &raise<EDatabaseFull>},
      {-7011, &raise<EDatabaseEmpty>},
      {-7012, &raise<EInternal>},
      {-7013, &raise<EBadFieldList>},
      {-7014, &raise<EBadFieldForIndex>},
      {-8001, &raise<EFaxBadFormat>},
      {-8002, &raise<EBadGraphicsFormat>},
      {-8003, &raise<EConvertAbort>},
      {-8004, &raise<EUnpackAbort>},
      {-8005, &raise<ECantMakeBitmap>},
      {-8053, &raise<EInvalidPageNumber>},
      {-8060, &raise<EFaxBadMachine>},
      {-8061, &raise<EFaxBadModemResult>},
      {-8062, &raise<EFaxTrainError>},
      {-8063, &raise<EFaxInitError>},
      {-8064, &raise<EFaxBusy>},
      {-8065, &raise<EFaxVoiceCall>},
      {-8066, &raise<EFaxDataCall>},
      {-8067, &raise<EFaxNoDialTone>},
      {-8068, &raise<EFaxNoCarrier>},
      {-8069, &raise<EFaxSessionError>},
      {-8070, &raise<EFaxPageError>},
      {-13801, &raise<ETapiAllocated>},
      {-13802, &raise<ETapiBadDeviceID>},
      {-13803, &raise<ETapiBearerModeUnavail>},
      {-13805, &raise<ETapiCallUnavail>},
      {-13806, &raise<ETapiCompletionOverrun>},
      {-13807, &raise<ETapiConferenceFull>},
      {-13808, &raise<ETapiDialBilling>},
      {-13809, &raise<ETapiDialDialtone>},
      {-13810, &raise<ETapiDialPrompt>},
      {-13811, &raise<ETapiDialQuiet>},
      {-13812, &raise<ETapiIncompatibleApiVersion>},
      {-13813, &raise<ETapiIncompatibleExtVersion>},
      {-13814, &raise<ETapiIniFileCorrupt>},
      {-13815, &raise<ETapiInUse>},
      {-13816, &raise<ETapiInvalAddress>},
      {-13817, &raise<ETapiInvalAddressID>},
      {-13818, &raise<ETapiInvalAddressMode>},
      {-13819, &raise<ETapiInvalAddressState>},
      {-13820, &raise<ETapiInvalAppHandle>},
      {-13821, &raise<ETapiInvalAppName>},
      {-13822, &raise<ETapiInvalBearerMode>},
      {-13823, &raise<ETapiInvalCallComplMode>},
      {-13824, &raise<ETapiInvalCallHandle>},
      {-13825, &raise<ETapiInvalCallParams>},
      {-13826, &raise<ETapiInvalCallPrivilege>},
      {-13827, &raise<ETapiInvalCallSelect>},
      {-13828, &raise<ETapiInvalCallState>},
      {-13829, &raise<ETapiInvalCallStatelist>},
      {-13830, &raise<ETapiInvalCard>},
      {-13831, &raise<ETapiInvalCompletionID>},
      {-13832, &raise<ETapiInvalConfCallHandle>},
      {-13833, &raise<ETapiInvalConsultCallHandle>},
      {-13834, &raise<ETapiInvalCountryCode>},
      {-13835, &raise<ETapiInvalDeviceClass>},
      {-13836, &raise<ETapiInvalDeviceHandle>},
      {-13837, &raise<ETapiInvalDialParams>},
      {-13838, &raise<ETapiInvalDigitList>},
      {-13839, &raise<ETapiInvalDigitMode>},
      {-13840, &raise<ETapiInvalDigits>},
      {-13841, &raise<ETapiInvalExtVersion>},
      {-13842, &raise<ETapiInvalGroupID>},
      {-13843, &raise<ETapiInvalLineHandle>},
      {-13844, &raise<ETapiInvalLineState>},
      {-13845, &raise<ETapiInvalLocation>},
      {-13846, &raise<ETapiInvalMediaList>},
      {-13847, &raise<ETapiInvalMediaMode>},
      {-13848, &raise<ETapiInvalMessageID>},
      {-13850, &raise<ETapiInvalParam>},
      {-13851, &raise<ETapiInvalParkID>},
      {-13852, &raise<ETapiInvalParkMode>},
      {-13853, &raise<ETapiInvalPointer>},
      {-13854, &raise<ETapiInvalPrivSelect>},
      {-13855, &raise<ETapiInvalRate>},
      {-13856, &raise<ETapiInvalRequestMode>},
      {-13857, &raise<ETapiInvalTerminalID>},
      {-13858, &raise<ETapiInvalTerminalMode>},
      {-13859, &raise<ETapiInvalTimeout>},
      {-13860, &raise<ETapiInvalTone>},
      {-13861, &raise<ETapiInvalToneList>},
      {-13862, &raise<ETapiInvalToneMode>},
      {-13863, &raise<ETapiInvalTransferMode>},
      {-13864, &raise<ETapiLineMapperFailed>},
      {-13865, &raise<ETapiNoConference>},
      {-13866, &raise<ETapiNoDevice>},
      {-13867, &raise<ETapiNoDriver>},
      {-13868, &raise<ETapiNoMem>},
      {-13869, &raise<ETapiNoRequest>},
      {-13870, &raise<ETapiNotOwner>},
      {-13871, &raise<ETapiNotRegistered>},
      {-13872, &raise<ETapiOperationFailed>},
      {-13873, &raise<ETapiOperationUnavail>},
      {-13874, &raise<ETapiRateUnavail>},
      {-13875, &raise<ETapiResourceUnavail>},
      {-13876, &raise<ETapiRequestOverrun>},
      {-13877, &raise<ETapiStructureTooSmall>},
      {-13878, &raise<ETapiTargetNotFound>},
      {-13879, &raise<ETapiTargetSelf>},
      {-13880, &raise<ETapiUninitialized>},
      {-13881, &raise<ETapiUserUserInfoTooBig>},
      {-13882, &raise<ETapiReinit>},
      {-13883, &raise<ETapiAddressBlocked>},
      {-13884, &raise<ETapiBillingRejected>},
      {-13885, &raise<ETapiInvalFeature>},
      {-13886, &raise<ETapiNoMultipleInstance>},
      {-13928, &raise<ETapiBusy>},
      {-13929, &raise<ETapiNotSet>},
      {-13930, &raise<ETapiNoSelect>},
      {-13931, &raise<ETapiLoadFail>},
      {-13932, &raise<ETapiGetAddrFail>},
      {-13935, &raise<ETapiVoiceNotSupported>},
      {-13936, &raise<ETapiWaveFail>},
      {-13942, &raise<ETapiTranslateFail>},
      {-13980, &raise<ERasLoadFail>},
  };
  return table;
}

}  // namespace

// A binary search on absolute numbers, so a record out of order in the message table can make
// codes unfindable. The sign of the code and that of the record make no difference.
Str LookupSioMessage(int32_t code) {
  int count = 0;
  const SioMessageNumberLookupRecord* records = SioMessageTable(&count);
  const SioMessageNumberLookupRecord* end = records + count;
  int32_t key = tableKey(code);
  auto found = std::lower_bound(records, end, key, [](const SioMessageNumberLookupRecord& record, int32_t wanted) {
    return std::abs(record.MessageNumber) < wanted;
  });
  // lower_bound stops at the first record not below the key, which may be a larger number or the
  // end, so the match has to be checked before the record is used.
  if (found == end || std::abs(found->MessageNumber) != key) return Str();
  return Str(found->MessageString);
}

Str SioErrorMessage(int32_t code) {
  Str text = LookupSioMessage(code);
  // A record whose text is empty counts as missing too. The system is asked with the code as
  // passed, not with the 16-bit key, and so the callers here hand over a positive number.
  if (text.empty()) text = Str(platform::serial::systemErrorText(code).c_str());
  return text;
}

// The text is looked up by the positive number while ErrorCode keeps the sign given: -2007 finds
// the text of 2007 and still reports -2007. The bool has no effect.
ESioException::ESioException(int32_t errorCode, bool)
    : ESioException(SioErrorMessage(std::abs(errorCode)), errorCode) {}

// Both forms of the text are made here, so that what() has nothing to convert or allocate later.
ESioException::ESioException(const Str& message, int32_t errorCode)
    : FErrorCode(errorCode), message_(message), utf8_(message.toUtf8()) {}

// Takes the message as it stands, without any table lookup, and sets ErrorCode to 0; the second
// argument is ignored.
ESioException ESioException::CreateUnknown(const Str& message, uint8_t) { return ESioException(message, 0); }

// Drops the sign, so -13868 gives 13868. An absolute value above 65535 would lose its upper bits.
uint16_t ESioException::MapCodeToStringID(int32_t code) { return static_cast<uint16_t>(std::abs(code)); }

// Looks nothing up: the caller supplies both the number and its text.
EInOutError::EInOutError(int32_t errorCode, const Str& message)
    : errorCode_(errorCode), message_(message), utf8_(message.toUtf8()) {}

int32_t RaiseOnErrorCode(const TSioBaseComponent* owner, int32_t code) {
  // A null owner counts as not loading, so its negative codes do raise. Positive results, such as
  // the 1 of SetDtr, pass through unchanged.
  if (code >= 0 || (owner && owner->Loading())) return code;
  auto found = classTable().find(code);
  // A raiser never returns, so the lines below see only codes without an entry.
  if (found != classTable().end()) found->second(code);
  // Must stand before the range test, because -8 also lies within -162 to -2 and would otherwise
  // become an EInOutError.
  if (code == -8) throw std::bad_alloc();
  // The number turns positive on the way: -160 arrives as an EInOutError with ErrorCode 160.
  // ESioException, by contrast, keeps the negative code.
  if (code >= -162 && code <= -2) throw EInOutError(-code, SioErrorMessage(-code));
  // Reached by -1, by -163 to -1001 and by the gaps in the class table. The exception carries
  // ErrorCode 0, so the code that caused it is not kept.
  throw ESioException::CreateUnknown(Str("Apro exception"));
}
