#pragma once
// The other direction: the shared folder is allowed, the local job's is not.
#include "../DeviceInfo.h"
#include "../local/DwlJet.h"
