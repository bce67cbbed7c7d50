#pragma once
// What the window reads of a local job: a snapshot of its status block, taken under the block's
// lock, with the outcome the job publishes together with its end state (a failure may end in
// the done state, and pages already up to date end done with no "OK" in their text).
#include "ctrlJet/local/DwlStatus.h"

using LocalJobSnapshot = Varnu::CTRLJET::DwlStatus;
using LocalOutcome = Varnu::CTRLJET::DwlOutcome;
