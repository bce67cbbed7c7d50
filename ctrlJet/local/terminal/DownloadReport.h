#pragma once
// The end of a good terminal download: the controller restarts, its report "info.txt" is
// fetched when one is asked for, published, saved beside the program file and opened. Where a
// report is asked for, only the report read whole ends the run done: without it, a controller
// that took the update and one that says NO UPDATE cannot be told apart.
#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// How a read of the report ended: the text as it came and, when it is no whole report, why not.
struct ReportRead {
  Str text;
  Str failure;
};

// Publishes the end state 2 itself; a terminal that fails its liveness test raises.
void makeReportMode3(DwlJet& job);
ReportRead getMode3InfoFile(DwlJet& job);

// Publishes the end state 2 itself and raises nothing of its own; the controller may come back
// as its terminal or as its USB volume.
void makeReportMode2(DwlJet& job);
ReportRead getMode2InfoFile(DwlJet& job);

// The report as the terminal typed it, without the echoed command and the line after it.
Str cleanedReport(const Str& typed);

}  // namespace Varnu::CTRLJET
