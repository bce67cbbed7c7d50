#pragma once
// The remote job's own message texts. They hold their English defaults from program start; every
// job construction fetches their translations again, possibly while a job being replaced still
// reads them, so the table is replaced whole under a lock and a reader takes one text at a time.
#include <cstddef>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

enum class RemoteText {
#define REMOTE_TEXT(key, englishDefault) key,
#include "ctrlJet/remote/RemoteTexts.inc"
#undef REMOTE_TEXT
};

constexpr std::size_t RemoteTextCount = 0
#define REMOTE_TEXT(key, englishDefault) +1
#include "ctrlJet/remote/RemoteTexts.inc"
#undef REMOTE_TEXT
    ;

Str remoteText(RemoteText text);
const char* remoteTextKey(RemoteText text);

// Each text becomes translateKey of its key, whatever that gives (the key itself without a
// database).
void loadRemoteMessages();

}  // namespace Varnu::CTRLJET
