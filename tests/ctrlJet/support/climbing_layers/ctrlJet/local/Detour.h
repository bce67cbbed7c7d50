#pragma once
// A name from the root that climbs out of the local job's folder into the remote job's.
#include "ctrlJet/local/../remote/RemoteStatus.h"
