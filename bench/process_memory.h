#pragma once

#include <sys/types.h>

// Resident memory as the kernel counts it in /proc/<pid>/status, in kB.
struct ProcessMemory {
    long peakKb = 0;    // VmHWM
    long currentKb = 0; // VmRSS
};

ProcessMemory MemoryOf(pid_t pid);

// The sum over every process descended from pid (WebEngine's helpers for the
// program), each counted on its own: shared pages count once per process.
ProcessMemory MemoryOfDescendants(pid_t pid);

// Where this process's resident memory lies now, from /proc/self/smaps, in kB:
// private and anonymous data, the WebEngine library's pages, the software
// OpenGL stack (Mesa's drivers and LLVM) and every other mapped file.
struct MemoryBreakdown {
    long anonymousKb = 0;
    long webEngineKb = 0;
    long openGlKb = 0;
    long otherFilesKb = 0;
};

MemoryBreakdown MemoryBreakdownOfSelf();
