#pragma once
// The end of a good terminal download: the controller restarts, its report "info.txt" is
// fetched when one is asked for, published, saved beside the program file and opened. Where a
// report is asked for, only the report read whole ends the run done: without it, a controller
// that took the update and one that says NO UPDATE cannot be told apart.
#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// How a read of the report ended: the report as published, the characters the terminal typed
// after the fetch and, when it is no whole report, why not.
struct ReportRead {
  Str report;
  size_t typed = 0;
  Str failure;
};

// Publishes the end state 2 itself; a terminal that fails its liveness test raises.
void makeReportMode3(DwlJet& job);
ReportRead getMode3InfoFile(DwlJet& job);

// Publishes the end state 2 itself and raises nothing of its own; the controller may come back
// as its terminal or as its USB volume.
void makeReportMode2(DwlJet& job);
ReportRead getMode2InfoFile(DwlJet& job);

// The report from the lines the terminal typed between the fetch's echo and its prompt: each ended
// by CR LF, without the blank line the terminal may type after the echo.
Str publishedReport(const std::vector<Str>& lines);

}  // namespace Varnu::CTRLJET
