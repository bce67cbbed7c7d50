/*
 * Plain records that the dispatcher keeps per trigger, holding both settings and running state, so
 * the vectors in TTriggerSave carry handles, arming and partial matches along.
 */
#pragma once
// Trigger records of a dispatcher, and the copy a port component keeps across a reopen.
#include <cstdint>
#include <vector>

#include "links/serial/SioUtil.h"

constexpr uint32_t LengthTriggerHandle = 1;
constexpr uint32_t MaxDataTriggerLen = 21;

// Status trigger types.
constexpr uint32_t stNotActive = 0;
constexpr uint32_t stModem = 1;
constexpr uint32_t stLine = 2;
constexpr uint32_t stOutBuffFree = 3;
constexpr uint32_t stOutBuffUsed = 4;
constexpr uint32_t stOutSent = 5;

struct TTimerTrigger {
  uint32_t tHandle;
  EventTimer tET;
  int32_t tDuration;
  bool tActive;
};

struct TDataTrigger {
  uint32_t tHandle;
  uint32_t tLen;
  // Slot k counts the pattern bytes one partial match has so far; 0 marks it idle.
  uint32_t tChkIndex[MaxDataTriggerLen + 1];
  bool tMatched;
  bool tIgnoreCase;
  uint8_t tData[24];
};

struct TStatusTrigger {
  uint32_t tHandle;
  uint32_t tSType;
  // For stModem the high byte is the line mask, the low byte the state.
  uint16_t tValue;
  bool tSActive;
  bool StatusHit;
};

struct TTriggerSave {
  uint32_t tsLenTrigger = 0;
  std::vector<TTimerTrigger> tsTimerTriggers;
  std::vector<TDataTrigger> tsDataTriggers;
  std::vector<TStatusTrigger> tsStatusTriggers;
};
