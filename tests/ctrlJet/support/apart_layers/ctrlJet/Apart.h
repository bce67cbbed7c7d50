#pragma once
// What both jobs share includes only its own files and the folders below the root. Each job has a
// file of this name too, which includes its own job's files: it is not one of ctrlJet/'s files.
#include "DeviceInfo.h"
#include "links/modbus/TModbusMaster.h"
