#pragma once

#include <QtGlobal>

#include <optional>

// The bytes the calling thread has handed to write-like system calls so far
// (wchar in /proc/thread-self/io): whatever a write puts in a file, socket or
// pipe counts, whether or not it reached a disk. Nothing when the system does
// not tell.
std::optional<qint64> BytesWrittenByThisThread();
