// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The floor of start-up: the least a Qt Widgets program does to show a
// 320 × 240 window, reporting its first paint.
#include "reporting_window.h"

int main(int argc, char** argv) { return RunReportingWindow<ReportingWindow>(argc, argv); }
