#pragma once
// What both jobs share reaching down into the local job by a name relative to itself.
#include "local/LocalJob.h"
