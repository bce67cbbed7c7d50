#pragma once
// A tree whose files reach the other job's folder only by relative names, for the check's own
// test: climbing to the local job's own folder is allowed, climbing on into the remote job's is not.
#include "../LocalJob.h"
#include "../../remote/RemoteStatus.h"
