#pragma once

#include <sys/types.h>

#include <vector>

// What a program costs the machine, read from /proc: its own process and every
// process descended from it (for the program, Qt WebEngine's zygotes, the
// renderer the zygote forks, and any other helper it starts).

// Resident memory of one process as /proc/<pid>/status counts it, in kB.
struct ProcessMemory {
    long peakKb = 0;    // VmHWM
    long currentKb = 0; // VmRSS
};

ProcessMemory MemoryOf(pid_t pid);

// Lets the calling process's VmHWM start again from its current resident size.
void ResetPeakMemory();

// The tree's memory, summed over its processes at one moment.
struct TreeUsage {
    int processes = 0;
    long mainPssKb = 0;
    long helpersPssKb = 0;
    // The tree's resident pages, each counted once however many of its
    // processes map it (/proc/<pid>/pagemap, which needs the right to read
    // page frame numbers, as root has; 0 without it): the PSS the tree would
    // have if nothing else on the machine shared its pages. Unlike the PSS it
    // does not move with what else maps the same Qt libraries.
    long distinctKb = 0;
};

// The memory of root and every live process descended from it. Walks the page tables of
// every process in the tree, which costs the calling process time in
// proportion to the tree's memory: never taken inside an interval whose CPU
// time is measured. The PSS (/proc/<pid>/smaps_rollup) counts each shared
// page as its share.
TreeUsage UsageOfTree(pid_t root);

// The tree's CPU time at one moment. The renderer is whatever a zygote forked
// (each process of the tree whose parent is not root); the zygotes and any
// other helper root started count as "other".
struct TreeCpu {
    double mainSeconds = 0;
    double rendererSeconds = 0;
    double otherSeconds = 0;
};

// Reads only each process's stat, and root's own last: the walk of /proc
// falls before a figure taken at an interval's start and costs root one
// walk at its end.
TreeCpu CpuOfTree(pid_t root);
