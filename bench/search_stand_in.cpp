// The search service for the window's run benchmarks, in a process of its
// own, so that serving the queries counts on neither the program's CPU time
// nor its floor's. It answers every query with the same page (window_run.h),
// prints "port=<port>" once it listens, and serves until it is ended.
#include "bench/window_run.h"
#include "tests/support/scripted_server.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ScriptedServer server;
    const QByteArray page = ScriptedServer::Ok(RunSearchPage());
    server.SetHandler([page](const QByteArray&) { return ScriptedServer::Step{page}; });
    std::printf("port=%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
