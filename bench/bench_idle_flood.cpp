// The client's memory when a server floods a kept connection between two
// requests. A child process answers the first request on a kept-alive
// connection, then sends 1 GiB on it unasked while no request is out, made
// up as it is written so that none of it is held in the measured process;
// once the flood is over (all sent, or the client has closed), it answers the
// next request on whichever connection it comes. The peak resident memory of
// the main process from the first reply to the second is set against its
// idle size.
#include "bench/bench_support.h"
#include "bench/process_memory.h"
#include "bench/raw_peer.h"
#include "check/http/http_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace {

constexpr qint64 kFloodBytes = qint64{1} << 30;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr long kIdleFactor = 2;
constexpr long kSlackKb = 8 * 1024;

const char kFirstReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none";
const char kSecondReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo";

// The child's whole life. Only system calls, no allocation.
[[noreturn]] void Serve(int listener, int go, int floodOver) {
    const int first = ::accept(listener, nullptr, nullptr);
    if (first < 0 || !ReadRequestHead(first) ||
        !SendAll(first, kFirstReply, sizeof kFirstReply - 1))
        ::_exit(1);
    // The flood starts once the client has taken the first reply, so that
    // none of it can pass for bytes beyond that reply.
    char signal;
    if (::read(go, &signal, 1) != 1)
        ::_exit(1);
    char piece[64 * 1024];
    std::memset(piece, 'f', sizeof piece);
    for (qint64 left = kFloodBytes; left > 0; left -= static_cast<qint64>(sizeof piece)) {
        if (!SendAll(first, piece, sizeof piece))
            break;
    }
    if (::write(floodOver, "x", 1) != 1)
        ::_exit(1);
    // The next request may come on the flooded connection or a new one.
    pollfd waiting[2] = {{listener, POLLIN, 0}, {first, POLLIN, 0}};
    for (;;) {
        if (::poll(waiting, 2, -1) < 0)
            ::_exit(1);
        int connection = -1;
        if (waiting[0].revents & POLLIN)
            connection = ::accept(listener, nullptr, nullptr);
        else if (waiting[1].revents & POLLIN)
            connection = first;
        if (connection >= 0 && ReadRequestHead(connection)) {
            SendAll(connection, kSecondReply, sizeof kSecondReply - 1);
            char rest[256];
            while (::read(connection, rest, sizeof rest) > 0) {
            }
            ::_exit(0);
        }
        waiting[1].fd = -1; // the flooded connection is gone
    }
}

struct Child {
    pid_t pid = -1;
    quint16 port = 0;
    int go = -1;        // a byte written here starts the flood
    int floodOver = -1; // readable once the flood is over
};

Child StartServer() {
    int pipeEnds[2];
    int goEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0 || ::pipe2(goEnds, O_CLOEXEC) != 0)
        return {};
    unsigned short port = 0;
    const int listener = ListenOnLoopback(4, port);
    if (listener < 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        ::close(goEnds[1]);
        Serve(listener, goEnds[0], pipeEnds[1]);
    }
    ::close(listener);
    ::close(pipeEnds[1]);
    ::close(goEnds[0]);
    return Child{pid, port, goEnds[1], pipeEnds[0]};
}

void EndServer(const Child& child) {
    EndPeer(child.pid);
    if (child.floodOver >= 0)
        ::close(child.floodOver);
    if (child.go >= 0)
        ::close(child.go);
}

std::optional<HttpResult> FetchOnTheLoop(HttpClient& http, const QByteArray& address) {
    std::optional<HttpResult> result;
    QEventLoop loop;
    http.Get(address, [&](const HttpResult& r) {
        result = r;
        loop.quit();
    });
    loop.exec();
    return result;
}

void IdleFlood(benchmark::State& state) {
    long worstIdleKb = 0;
    long worstPeakKb = 0;
    bool met = true;
    for (auto _ : state) {
        const Child child = StartServer();
        if (child.pid <= 0) {
            state.SkipWithError("cannot start the server");
            return;
        }
        const QByteArray address =
            "http://127.0.0.1:" + QByteArray::number(child.port) + "/yandsearch?text=&site=a.ru";
        HttpClient http;
        const std::optional<HttpResult> first = FetchOnTheLoop(http, address);
        ::malloc_trim(0);
        ResetPeakMemory();
        const long idleKb = MemoryOf(::getpid()).currentKb;

        // The event loop runs while the flood lasts, as between two sites.
        if (::write(child.go, "x", 1) != 1) {
            EndServer(child);
            state.SkipWithError("cannot start the flood");
            return;
        }
        {
            QEventLoop loop;
            QSocketNotifier over(child.floodOver, QSocketNotifier::Read);
            QObject::connect(&over, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const std::optional<HttpResult> second = FetchOnTheLoop(http, address);
        const long peakKb = MemoryOf(::getpid()).peakKb;
        EndServer(child);
        if (!first || first->body != "one" || !second || second->body != "two") {
            state.SkipWithError("a request failed");
            return;
        }
        worstIdleKb = std::max(worstIdleKb, idleKb);
        worstPeakKb = std::max(worstPeakKb, peakKb);
        met = met && peakKb <= kIdleFactor * idleKb + kSlackKb;
    }
    SetGoal(state, "peak under %1x the idle process plus %2 MiB, and the next request works",
            kIdleFactor, kSlackKb / 1024);
    state.counters["flood_MiB"] = static_cast<double>(kFloodBytes) / kMiB;
    state.counters["idle_MiB"] = static_cast<double>(worstIdleKb) / 1024.0;
    state.counters["peak_MiB"] = static_cast<double>(worstPeakKb) / 1024.0;
    ReportGoal(state, met);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv, [] {
        benchmark::RegisterBenchmark("idle_flood/one_GiB_between_two_requests", IdleFlood)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    });
}
