#pragma once
// Out of the remote job's folder and back into it.
#include "RemoteStatus.h"
#include "../remote/RemoteTexts.h"
#include "../ProgramPassword.h"
