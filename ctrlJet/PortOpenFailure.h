#pragma once
// What both jobs say when their serial port does not open.
#include <cstdint>
#include <exception>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

// "Cannot open COM port <number>", followed by why the port layer refused the open and what the
// technician can do about it, in the interface language, where the failure the port raised has
// such a cause (a port that does not exist, is in use, is not permitted, is served by a gone
// simulator, or is bound to a path that is no serial device). Nothing follows for any other
// failure, or none.
Str portOpenFailureText(uint16_t number, const std::exception_ptr& failure);

}  // namespace Varnu::CTRLJET
