/*
 * Hands the command line to runCrashReportWindow and returns its result as the exit code.
 */
#include "apps/crash_report_window/ReportWindow.h"

int main(int argc, char** argv) {
    return Gvo::runCrashReportWindow(argc, argv);
}
