#pragma once
// The end of a good terminal download: the controller restarts, its report "info.txt" is
// fetched when one is asked for, published, saved beside the program file and opened.
#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// Publishes the end state 2 itself; a terminal that fails its liveness test raises.
void makeReportMode3(DwlJet& job);
Str getMode3InfoFile(DwlJet& job);

// Publishes the end state 2 itself and raises nothing of its own; the controller may come back
// as its terminal or as its USB volume.
void makeReportMode2(DwlJet& job);
Str getMode2InfoFile(DwlJet& job);

// The report as the terminal typed it, without the echoed command and the line after it.
Str cleanedReport(const Str& typed);

}  // namespace Varnu::CTRLJET
