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

// Proportional set size of one process (/proc/<pid>/smaps_rollup), in kB: each
// page shared with other processes counts as its share, so the sum over a
// process tree is what the tree adds to the machine's memory.
long PssKbOf(pid_t pid);

// CPU time the process has used, user and system (utime + stime of
// /proc/<pid>/stat), in seconds.
double CpuSecondsOf(pid_t pid);

struct TreeProcess {
    pid_t pid = 0;
    pid_t parent = 0;
};

// The resident pages of the given processes, each page counted once however
// many of them map it, in kB (from /proc/<pid>/smaps and /proc/<pid>/pagemap;
// needs the right to read page frame numbers, which root has). That is the
// PSS the processes would add up to if nothing else on the machine shared
// their pages: unlike the PSS itself it does not move with what else runs,
// such as other programs that map the same Qt libraries. 0 when the frame
// numbers cannot be read.
long DistinctResidentKb(const std::vector<pid_t>& pids);

// root and every live process descended from it, root first.
std::vector<TreeProcess> ProcessTree(pid_t root);

// The tree's memory, summed over its processes at one moment.
struct TreeUsage {
    int processes = 0;
    long mainPssKb = 0;
    long helpersPssKb = 0;
    long distinctKb = 0; // DistinctResidentKb of the whole tree

    long TotalPssKb() const { return mainPssKb + helpersPssKb; }
};

// Walks the page tables of every process in the tree, which costs the
// calling process time in proportion to the tree's memory: never taken
// inside an interval whose CPU time is measured.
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
