#pragma once
// A tree whose relative includes stay within their own job and what both jobs share, for the
// check's own test: it must pass.
#include "../LocalJob.h"
#include "../../DeviceInfo.h"
#include <ctrlJet/local/DwlJet.h>
