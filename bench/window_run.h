#pragma once

// What the window's run benchmarks ask of the program and of its floor
// (window_probe), so that both show the same report the same way: the same
// sites, the same reply from the same stand-in (a process of its own), the
// same pace, the same view size. Both leave the
// report file behind, and bench_window compares the two byte for byte.

#include "bench/row_watch.h"
#include "common/search_address.h"
#include "report/report_row.h"
#include "tests/support/search_phrases.h"

#include <QByteArray>
#include <QSize>
#include <QString>

// A run of this many sites, one every kRunPaceMs.
constexpr int kRunSites = 1000;
constexpr int kRunPaceMs = 100;

// The cpu mode's pace and the sites it measures at that pace: the pace at
// which the program and its floor both keep up with their rows at 30,000
// (at kRunPaceMs the floor falls seconds behind there, and a view behind its
// file takes the rows in batches, at another cost per row).
constexpr int kCpuPaceMs = 1000;
constexpr int kCpuSites = 40;

// The size the window gives its report view.
constexpr QSize kReportViewSize{753, 337};

// How long a probe lets its processes settle before it reads their memory.
constexpr int kSettleMs = 2000;

inline QByteArray RunSiteName(int i) {
    return "site" + QByteArray::number(i) + ".example.ru";
}

// The eighth line of the stand-in's reply: the one-page phrase, a yellow row.
inline QByteArray RunResultLine() {
    return kOnePagePhrase;
}

// The stand-in's answer to every query: the result line is the eighth line.
inline QByteArray RunSearchPage() {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>s</title>\n"
           "</head>\n<body>\n" +
           RunResultLine() + "\n</body>\n</html>\n";
}

// The row the program writes for site i against the stand-in at address.
inline QByteArray RunRowLine(int i, const SearchAddress& address) {
    return ReportRow(RunSiteName(i), ivOnePage, RunResultLine(), address) + "\r\n";
}
