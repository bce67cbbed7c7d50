#pragma once
// What a job start hands back to the window: the request for the job's constructor, or the
// refusal to show, or neither (the user cancelled). Both starts let no error out.
#include <exception>
#include <optional>

#include "framework/Str.h"
#include "platform/Utf8.h"

enum class BoxKind { error, infoBox };

struct StartRefusal {
  BoxKind box = BoxKind::error;
  Varnu::Str text;
  // A web-site check refused: an interactive run shows the box; an unattended run shows none
  // and ends as a failed run with this text (refusedRunSnapshot in app/JobPoll.h).
  bool webCheck = false;
};

template <class Job>
struct StartOutcome {
  std::optional<StartRefusal> refusal;
  std::optional<Job> job;
};

// Thrown by a start's check to end the start with its refusal.
struct Refused {
  StartRefusal refusal;
};
[[noreturn]] inline void refuse(const Varnu::Str& text, bool webCheck = false) {
  throw Refused{{BoxKind::error, text, webCheck}};
}

// The text shown for an exception outside the standard family.
Varnu::Str notManagedText();

// Runs the start's checks (a body giving the job, or nothing when cancelled). A refusal ends it
// with its box; an exception of the standard family shows its text in the "Info" box, any other
// the translation of "STR_MSG_EXCEPTION_NOT_MANAGED".
template <class Job, class Body>
StartOutcome<Job> guardedStart(Body body) {
  try {
    return {std::nullopt, body()};
  } catch (const Refused& refused) {
    return {refused.refusal, std::nullopt};
  } catch (const std::exception& error) {
    return {StartRefusal{BoxKind::infoBox, platform::utf8ToUtf16(error.what()), false}, std::nullopt};
  } catch (...) {
    return {StartRefusal{BoxKind::infoBox, notManagedText(), false}, std::nullopt};
  }
}
