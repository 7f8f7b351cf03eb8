#pragma once

#include "bench/process_memory.h"

#include <QVariantList>

#include <vector>

// What the window's probes (the program's and its floor's) print alike, as
// key=value words on one line.

// The tree's memory, each key after prefix ("" or "idle_").
void PrintTree(const char* prefix, const TreeUsage& usage);

// The lag from each write (ms since the epoch) to its row in the page
// (window.benchRowTimes), paired in order.
struct RowLag {
    double meanMs = 0;
    double maxMs = 0;
    int paired = 0;
};

RowLag LagOf(const QVariantList& rowTimes, const std::vector<double>& writeTimes);
