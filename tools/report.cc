#include "tools/report.h"
int ReportCommand(int, char**) { return 2; }
