#pragma once
// The other direction of the crossing, for the check's own test.
#include "ctrlJet/DeviceInfo.h"
#  include <ctrlJet/local/DwlJet.h>
