#pragma once

#include "bench/process_memory.h"

#include <QVariantList>

#include <vector>

// What the window's probes (the program's and its floor's) print alike, as
// key=value words on one line.

// The tree's memory, each key after prefix ("" or "idle_").
void PrintTree(const char* prefix, const TreeUsage& usage);

// A cpu run's measurement: from the first row the page did not have, the
// sites measured, the tree's CPU time before and after them, and the times
// of each row's write (ms since the epoch) beside the page's own for it
// (window.benchRowTimes), paired in order.
struct CpuFigures {
    int rows = 0;       // the rows the page held as the measurement began
    int sites = 0;      // the sites measured
    int totalRows = -1; // the run's rows at its end; -1: not printed
    TreeCpu before;
    TreeCpu after;
    QVariantList rowTimes;
    std::vector<double> writeTimes;
    int loads = 0;
};

// The CPU time per site and the lag from a write to its row, ending the line.
void PrintCpuFigures(const CpuFigures& figures);
