#pragma once
// What both jobs share leaning on the local job, for the check's own test.
#include "ctrlJet/ProgramPassword.h"
#include "ctrlJet/local/LocalJob.h"
