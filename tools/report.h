#pragma once
int ReportCommand(int argc, char** argv);
