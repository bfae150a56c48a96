// tarvo-eventlog report: the figures of alarm management over the records of day files, as a
// self-contained HTML page (a chart drawn without script, tables, a filtered table of records)
// or as JSON.
#pragma once

namespace tarvo {

// argv holds the arguments after "report". Gives the exit status.
int ReportCommand(int argc, char** argv);

}  // namespace tarvo
