#pragma once

#include <QByteArray>

// Moves this process, before it starts any thread, into a network and mount
// namespace of its own: only a loopback interface, and a hosts file in which
// the search service's host is 127.0.0.1. Everything the process starts
// afterwards shares them, so the unchanged program asks a stand-in listening
// on the service's own port, and nothing reaches any other host. Returns
// why that cannot be had here (no namespaces for this user), else empty.
// hostsFile: where the private hosts file is written.
QByteArray EnterPrivateNetwork(const QByteArray& hostsFile);
