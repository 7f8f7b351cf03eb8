#pragma once

// What the window's run benchmarks ask of the program (window_probe) and of
// its floor (view_floor_probe), so that both show the same report the same
// way: the same sites, the same reply, the same pace, the same view size.

#include <QByteArray>
#include <QSize>

// A run of this many sites, one every kRunPaceMs: a pace at which the view
// always adds each row in place (a faster timer finds the page still loading
// at the run's start and falls back to loads of the whole file).
constexpr int kRunSites = 1000;
constexpr int kRunPaceMs = 100;

// The size the window gives its report view.
constexpr QSize kReportViewSize{753, 337};

// How long a probe lets its processes settle before it reads their memory.
constexpr int kSettleMs = 2000;

inline QByteArray RunSiteName(int i) {
    return "site" + QByteArray::number(i) + ".example.ru";
}

// The eighth line of the stand-in's reply: one page found, a yellow row.
inline QByteArray RunResultLine() {
    return "\xd0\x9d\xd0\xb0\xd0\xb9\xd0\xb4\xd0\xb5\xd0\xbd\xd0\xb0 1 "
           "\xd1\x81\xd1\x82\xd1\x80\xd0\xb0\xd0\xbd\xd0\xb8\xd1\x86\xd0\xb0";
}
