// The client's peak memory when a peer sends more than a site's page: one
// reply at the body limit, and a flood on a kept connection between two
// requests. Each peer is a forked child that makes its bytes up as it writes
// them, so that none of them is held in the measured process.
//
// reply_limits: a body of exactly HttpReplyParser::kMaxBodyBytes; the peak
// above the idle process for the client's reply alone, and for the whole
// query (the reply, the response box that takes its text and finds its eighth
// line, and "aaa") with bodies of every shape: lines of a page's length, empty
// lines and one line without a break, each with CR LF breaks and with bare LF
// or CR ones. After the query the next site's reply is taken, as the next
// tick would, and what the process then holds above idle is measured too.
//
// idle_flood: the peer answers the first request, then sends 1 GiB on the
// kept connection unasked while no request is out, then answers the next
// request on whichever connection it comes; the peak from the first reply to
// the second is set against the idle size.
#include "bench/bench_support.h"
#include "bench/process_memory.h"
#include "bench/raw_peer.h"
#include "check/http/http_client.h"
#include "check/http/http_reply_parser.h"
#include "check/query_site.h"
#include "common/line_list.h"
#include "tests/support/loopback_address.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// A forked peer serving on a loopback port, with a pipe each way: a byte
// written to go reaches the peer's go, and the peer's signal makes signalled
// readable.
struct Peer {
    pid_t pid = -1;
    quint16 port = 0;
    int go = -1;
    int signalled = -1;
};

Peer StartPeer(const std::function<void(int listener, int go, int signal)>& serve) {
    int toPeer[2];
    int fromPeer[2];
    if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0)
        return {};
    unsigned short port = 0;
    const int listener = ListenOnLoopback(4, port);
    if (listener < 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        serve(listener, toPeer[0], fromPeer[1]);
        ::_exit(1);
    }
    for (const int fd : {listener, toPeer[0], fromPeer[1]})
        ::close(fd);
    return Peer{pid, port, toPeer[1], fromPeer[0]};
}

void StopPeer(const Peer& peer) {
    EndPeer(peer.pid);
    ::close(peer.go);
    ::close(peer.signalled);
}

// The next request's connection: the kept one, or a new one when the client
// opened another.
int NextRequestConnection(int listener, int connection) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {listener, POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0)
        return -1;
    if (fds[0].revents & POLLIN) {
        char byte;
        if (::recv(connection, &byte, 1, MSG_PEEK) > 0)
            return connection;
    }
    return ::accept(listener, nullptr, nullptr);
}

// The peer's last request: the reply on whichever connection it comes, then
// nothing until the client closes.
[[noreturn]] void AnswerLast(int listener, int connection, const char* reply, size_t size) {
    connection = NextRequestConnection(listener, connection);
    if (connection < 0 || !ReadRequestHead(connection) || !SendAll(connection, reply, size))
        ::_exit(1);
    char rest[256];
    while (::read(connection, rest, sizeof rest) > 0) {
    }
    ::_exit(0);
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

QByteArray AddressOf(quint16 port) {
    return "http://127.0.0.1:" + QByteArray::number(port) + "/yandsearch?text=&site=big.ru";
}

constexpr qint64 kBodyBytes = HttpReplyParser::kMaxBodyBytes;
constexpr double kClientGoalRatio = 2.0;
// A body already in CR LF form is shared by the response box, not copied; a
// bare LF or CR one becomes a text up to twice its size, which the box holds
// beside the body until the reply is let go.
constexpr double kCrLfGoalRatio = 1.2;
constexpr double kBareBreakGoalRatio = 3.2;
constexpr double kHeldGoalMiB = 8.0;

// A body's shape: the unit repeated up to the body limit (the limit is a
// whole number of units).
struct Shape {
    std::string unit;
    bool crLfForm; // the body is already what the response box makes of it
};

// A line of a page's length: 1,024 bytes with its break.
std::string PageLine(const char* lineBreak) {
    return std::string(1024 - std::strlen(lineBreak), 'x') + lineBreak;
}

const Shape kPageLinesCrLf{PageLine("\r\n"), true};

// The size of the response box's text for a body of this shape: every bare
// LF or CR (the only breaks a bare form's unit has) becomes CR LF.
qint64 TextSizeOf(const Shape& shape) {
    const qint64 units = kBodyBytes / static_cast<qint64>(shape.unit.size());
    return shape.crLfForm ? kBodyBytes : kBodyBytes + units;
}

const char kNextReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";

// The peer's whole life: one request and the reply of the shape, then one
// more request with a small page. Only system calls, no allocation.
[[noreturn]] void ServeReplies(int listener, const Shape& shape) {
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0 || !ReadRequestHead(connection))
        ::_exit(1);
    char head[128];
    const int headSize =
        std::snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\n\r\n",
                      static_cast<long long>(kBodyBytes));
    char piece[64 * 1024];
    size_t unitAt = 0;
    if (!SendAll(connection, head, static_cast<size_t>(headSize)))
        ::_exit(1);
    for (qint64 left = kBodyBytes; left > 0;) {
        const size_t size = static_cast<size_t>(std::min<qint64>(left, sizeof piece));
        for (size_t i = 0; i < size; ++i) {
            piece[i] = shape.unit[unitAt];
            unitAt = unitAt + 1 == shape.unit.size() ? 0 : unitAt + 1;
        }
        if (!SendAll(connection, piece, size))
            ::_exit(1);
        left -= static_cast<qint64>(size);
    }

    AnswerLast(listener, connection, kNextReply, sizeof kNextReply - 1);
}

// What one measured reply took: whether it came whole, and the resident size
// once the next site's reply has been taken (0 when not measured).
struct Taken {
    bool whole = false;
    long afterNextKb = 0;
};

// Runs one reply of the shape through `take` (which gets the server's port)
// and reports the peak above the idle process against goalRatio times the
// body, and, where take measured it, what is held once the next reply has
// been taken.
template <typename Take>
void MeasurePeak(benchmark::State& state, const Shape& shape, double goalRatio, Take take) {
    double worstRatio = 0;
    double worstHeldMiB = 0;
    bool heldMeasured = false;
    for (auto _ : state) {
        state.PauseTiming();
        const Peer peer =
            StartPeer([&shape](int listener, int, int) { ServeReplies(listener, shape); });
        if (peer.pid <= 0) {
            state.SkipWithError("cannot start the server");
            return;
        }
        ::malloc_trim(0);
        ResetPeakMemory();
        const long idleKb = MemoryOf(::getpid()).currentKb;
        state.ResumeTiming();

        const Taken taken = take(peer.port);

        state.PauseTiming();
        const long peakKb = MemoryOf(::getpid()).peakKb;
        StopPeer(peer);
        state.ResumeTiming();
        if (!taken.whole) {
            state.SkipWithError("the reply did not come whole");
            return;
        }
        worstRatio = std::max(worstRatio, (peakKb - idleKb) * 1024.0 / kBodyBytes);
        if (taken.afterNextKb > 0) {
            heldMeasured = true;
            worstHeldMiB = std::max(worstHeldMiB, (taken.afterNextKb - idleKb) / 1024.0);
        }
    }
    const bool peakMet = worstRatio <= goalRatio;
    const bool heldMet = !heldMeasured || worstHeldMiB <= kHeldGoalMiB;
    SetGoal(
        state, "peak over the idle process at most %1x the %2 MiB body%3", goalRatio,
        kBodyBytes / kMiB,
        heldMeasured
            ? QStringLiteral(", at most %1 MiB held once the next reply is taken").arg(kHeldGoalMiB)
            : QString());
    state.counters["body_MiB"] = kBodyBytes / kMiB;
    state.counters["peak_over_idle_MiB"] = worstRatio * kBodyBytes / kMiB;
    state.counters["ratio_to_limit"] = worstRatio;
    if (heldMeasured)
        state.counters["held_after_next_MiB"] = worstHeldMiB;
    ReportGoal(state, peakMet && heldMet);
}

// The client's reply, held as the client hands it over.
void ClientReply(benchmark::State& state) {
    MeasurePeak(state, kPageLinesCrLf, kClientGoalRatio, [](quint16 port) {
        HttpClient http;
        const std::optional<HttpResult> result = FetchOnTheLoop(http, AddressOf(port));
        return Taken{result && result->Ok() && result->body.size() == kBodyBytes, 0};
    });
}

// One query as a tick runs it: the response box is emptied, the query
// assigns the reply's text to it and writes "aaa", and the eighth line is
// read. Returns whether the query succeeded.
bool QueryLikeATick(HttpClient& http, quint16 port, const QByteArray& site, LineList& responseBox) {
    responseBox.Clear();
    std::optional<std::optional<CheckFailure>> outcome;
    QEventLoop loop;
    if (QuerySite(http, LoopbackSearchAddress(port), site, responseBox,
                  [&](const std::optional<CheckFailure>& failure) {
                      outcome = failure;
                      loop.quit();
                  }))
        return false;
    loop.exec();
    benchmark::DoNotOptimize(ResultLine(responseBox));
    return outcome && !*outcome;
}

// The whole query for a body of the shape, then the next site's query.
void WholeQuery(benchmark::State& state, const Shape& shape) {
    BenchFolder folder;
    const ScopedCurrentFolder inFolder(folder.Path());
    const qint64 textSize = TextSizeOf(shape);
    MeasurePeak(state, shape, shape.crLfForm ? kCrLfGoalRatio : kBareBreakGoalRatio,
                [textSize](quint16 port) {
                    HttpClient http;
                    LineList responseBox;
                    Taken taken;
                    taken.whole = QueryLikeATick(http, port, "big.ru", responseBox) &&
                                  responseBox.Text().size() == textSize;
                    if (taken.whole && QueryLikeATick(http, port, "next.ru", responseBox) &&
                        responseBox.Text() == "next")
                        taken.afterNextKb = MemoryOf(::getpid()).currentKb;
                    return taken;
                });
}

constexpr qint64 kFloodBytes = qint64{1} << 30;
constexpr long kIdleFactor = 2;
constexpr long kSlackKb = 8 * 1024;

const char kFirstReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none";
const char kSecondReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo";

// The peer's whole life. Only system calls, no allocation.
[[noreturn]] void Flood(int listener, int go, int floodOver) {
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
    AnswerLast(listener, first, kSecondReply, sizeof kSecondReply - 1);
}

void IdleFlood(benchmark::State& state) {
    long worstIdleKb = 0;
    long worstPeakKb = 0;
    bool met = true;
    for (auto _ : state) {
        const Peer peer = StartPeer(Flood);
        if (peer.pid <= 0) {
            state.SkipWithError("cannot start the server");
            return;
        }
        const QByteArray address = AddressOf(peer.port);
        HttpClient http;
        const std::optional<HttpResult> first = FetchOnTheLoop(http, address);
        ::malloc_trim(0);
        ResetPeakMemory();
        const long idleKb = MemoryOf(::getpid()).currentKb;

        // The event loop runs while the flood lasts, as between two sites.
        if (::write(peer.go, "x", 1) != 1) {
            StopPeer(peer);
            state.SkipWithError("cannot start the flood");
            return;
        }
        {
            QEventLoop loop;
            QSocketNotifier over(peer.signalled, QSocketNotifier::Read);
            QObject::connect(&over, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const std::optional<HttpResult> second = FetchOnTheLoop(http, address);
        const long peakKb = MemoryOf(::getpid()).peakKb;
        StopPeer(peer);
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
        benchmark::RegisterBenchmark("reply_limits/client_reply_at_body_limit", ClientReply)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        const std::pair<const char*, Shape> shapes[] = {
            {"reply_limits/query_at_body_limit", kPageLinesCrLf},
            {"reply_limits/query_empty_lines_crlf", {"\r\n", true}},
            {"reply_limits/query_one_line_no_break", {"x", true}},
            {"reply_limits/query_page_lines_lf", {PageLine("\n"), false}},
            {"reply_limits/query_empty_lines_lf", {"\n", false}},
            {"reply_limits/query_page_lines_cr", {PageLine("\r"), false}},
            {"reply_limits/query_empty_lines_cr", {"\r", false}},
        };
        for (const auto& [name, shape] : shapes) {
            benchmark::RegisterBenchmark(name, WholeQuery, shape)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("idle_flood/one_GiB_between_two_requests", IdleFlood)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    });
}
