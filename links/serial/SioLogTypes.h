#pragma once
// Kinds of dispatch-log entries. The enumerations hold further values for other users of the
// library; only those the dispatcher writes are named. Their display names are the message
// table's texts 15001 + type and 15100 + subtype.
#include <cstdint>

enum TDispatchType : uint8_t {
  dtNone = 0,
  dtDispatch = 1,
  dtTrigger = 2,
  dtTriggerAlloc = 5,
  dtTriggerDispose = 6,
  dtTriggerHandlerAlloc = 7,
  dtTriggerHandlerDispose = 8,
  dtTriggerDataChange = 9,
  dtTelnet = 10,
  dtUser = 19,
  dtScript = 20,
};

enum TDispatchSubType : uint16_t {
  dstNone = 0,
  dstReadCom = 1,
  dstWriteCom = 2,
  dstLineStatus = 3,
  dstModemStatus = 4,
  dstAvail = 5,
  dstTimer = 6,
  dstData = 7,
  dstStatus = 8,
  dstDataTrigger = 13,
  dstTimerTrigger = 14,
  dstStatusTrigger = 15,
  dstAvailTrigger = 16,
  dstWndHandler = 17,
  dstProcHandler = 18,
  dstEventHandler = 19,
};

constexpr int kDispatchTypeNameBase = 15001;
constexpr int kDispatchSubTypeNameBase = 15100;
