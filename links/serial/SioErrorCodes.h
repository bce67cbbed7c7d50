/*
 * Gives the serial library's results fixed numbers: zero is success and each failure is negative,
 * so a caller tests the sign, and RaiseOnErrorCode chooses the exception by the value.
 */
#pragma once
// The codes the serial library's own steps return; SioMessageTable.cpp holds their texts.
#include <cstdint>

constexpr int32_t ecOK = 0;
constexpr int32_t ecOutOfMemory = -8;
constexpr int32_t ecDeviceWriteError = -160;
constexpr int32_t ecDeviceReadError = -161;
constexpr int32_t ecBadArgument = -1002;
constexpr int32_t ecBadId = -2001;
constexpr int32_t ecCommNotOpen = -2007;
constexpr int32_t ecAlreadyOpen = -2008;
constexpr int32_t ecNoPortSelected = -2011;
constexpr int32_t ecNotOpenedByTapi = -2012;
constexpr int32_t ecNullApi = -3001;
constexpr int32_t ecPutBlockFail = -3004;
constexpr int32_t ecOutputBufferTooSmall = -3006;
constexpr int32_t ecBufferIsEmpty = -3007;
constexpr int32_t ecNoMoreTriggers = -5001;
constexpr int32_t ecTriggerTooLong = -5002;
constexpr int32_t ecBadTriggerHandle = -5003;
// Separate from ecOutOfMemory: RaiseOnErrorCode turns this code into ETapiNoMem, but -8 into
// std::bad_alloc.
constexpr int32_t ecNoMemory = -13868;
