#pragma once
// A tree that breaks the rule between the local and the remote job, for the check's own test:
// the shared include is allowed, the remote one is not.
#include "ctrlJet/ControllerIdentification.h"
#include "ctrlJet/remote/RemoteStatus.h"
