#pragma once

#include <sys/types.h>

#include <cstddef>

// What the benchmarks' forked peers do on their sockets. System calls only,
// no allocation: the peers run in a child of a process that has threads, and
// their memory must not count as the client's.

// A listening socket on a free loopback port, for a peer to fork with; its
// port goes to port. -1 when none could be had.
int ListenOnLoopback(int backlog, unsigned short& port);

// Sends every byte, retrying short sends; false once the peer has gone.
bool SendAll(int fd, const char* data, std::size_t size);

// Ends a forked peer (nothing when pid is not one) and waits for it.
void EndPeer(pid_t pid);

// Reads up to the end of one request head (at most 4096 bytes); false when
// the peer closed first or the head does not fit.
bool ReadRequestHead(int fd);
