// The main process's memory for one reply at the body limit. A child process
// serves one reply whose body is exactly HttpReplyParser::kMaxBodyBytes, made
// up as it is written so that none of it is held in the measured process.
// The peak resident memory above the idle process is measured for the
// client's reply alone, and for the whole query (the reply, the response box
// that takes its text and finds its eighth line, and "aaa") with bodies of
// every shape: lines of a page's length, empty lines and one line without a
// break, each with CR LF breaks and with bare LF or CR ones. After the query
// the next site's reply is taken, as the next tick would, and what the
// process then holds above idle is measured too.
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

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr qint64 kBodyBytes = HttpReplyParser::kMaxBodyBytes;
constexpr double kClientGoalRatio = 2.0;
// A body already in CR LF form is shared by the response box, not copied; a
// bare LF or CR one becomes a text up to twice its size, which the box holds
// beside the body until the reply is let go.
constexpr double kCrLfGoalRatio = 1.2;
constexpr double kBareBreakGoalRatio = 3.2;
constexpr double kHeldGoalMiB = 8.0;
constexpr double kMiB = 1024.0 * 1024.0;

// A body's shape: the unit repeated up to the body limit (the limit is a
// whole number of units).
struct Shape {
    const char* unit;
    size_t unitSize;
    bool crLfForm; // the body is already what the response box makes of it
};

std::string Repeated(char c, size_t n, const char* tail) {
    return std::string(n, c) + tail;
}

const std::string kPageLineCrLf = Repeated('x', 1022, "\r\n");
const std::string kPageLineLf = Repeated('x', 1023, "\n");
const std::string kPageLineCr = Repeated('x', 1023, "\r");

const Shape kPageLinesCrLf{kPageLineCrLf.data(), kPageLineCrLf.size(), true};
const Shape kEmptyLinesCrLf{"\r\n", 2, true};
const Shape kOneLongLine{"x", 1, true};
const Shape kPageLinesLf{kPageLineLf.data(), kPageLineLf.size(), false};
const Shape kEmptyLinesLf{"\n", 1, false};
const Shape kEmptyLinesCr{"\r", 1, false};
const Shape kPageLinesCr{kPageLineCr.data(), kPageLineCr.size(), false};

// The size of the response box's text for a body of this shape: every bare
// LF or CR becomes CR LF.
qint64 TextSizeOf(const Shape& shape) {
    qint64 unitText = 0;
    for (size_t i = 0; i < shape.unitSize; ++i) {
        const char c = shape.unit[i];
        const bool crLf = c == '\r' && i + 1 < shape.unitSize && shape.unit[i + 1] == '\n';
        if (crLf) {
            unitText += 2;
            ++i;
        } else {
            unitText += (c == '\r' || c == '\n') ? 2 : 1;
        }
    }
    return kBodyBytes / static_cast<qint64>(shape.unitSize) * unitText;
}

const char kNextPage[] = "next";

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

// The child's whole life: one request and the reply of the shape, then one
// more request with a small page, then it waits for the client to close.
// Only system calls, no allocation.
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
            unitAt = unitAt + 1 == shape.unitSize ? 0 : unitAt + 1;
        }
        if (!SendAll(connection, piece, size))
            ::_exit(1);
        left -= static_cast<qint64>(size);
    }

    connection = NextRequestConnection(listener, connection);
    if (connection < 0 || !ReadRequestHead(connection))
        ::_exit(1);
    const int nextSize =
        std::snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n%s",
                      sizeof kNextPage - 1, kNextPage);
    if (!SendAll(connection, head, static_cast<size_t>(nextSize)))
        ::_exit(1);
    while (::read(connection, piece, sizeof piece) > 0) {
    }
    ::_exit(0);
}

struct Child {
    pid_t pid = -1;
    quint16 port = 0;
};

Child StartServer(const Shape& shape) {
    unsigned short port = 0;
    const int listener = ListenOnLoopback(2, port);
    if (listener < 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0)
        ServeReplies(listener, shape);
    ::close(listener);
    return Child{pid, port};
}

void EndServer(const Child& child) {
    EndPeer(child.pid);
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
        const Child child = StartServer(shape);
        if (child.pid <= 0) {
            state.SkipWithError("cannot start the server");
            return;
        }
        ::malloc_trim(0);
        ResetPeakMemory();
        const long idleKb = MemoryOf(::getpid()).currentKb;
        state.ResumeTiming();

        const Taken taken = take(child.port);

        state.PauseTiming();
        const long peakKb = MemoryOf(::getpid()).peakKb;
        EndServer(child);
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

QByteArray AddressOf(quint16 port) {
    return "http://127.0.0.1:" + QByteArray::number(port) + "/yandsearch?text=&site=big.ru";
}

// The client's reply, held as the client hands it over.
void ClientReply(benchmark::State& state) {
    MeasurePeak(state, kPageLinesCrLf, kClientGoalRatio, [](quint16 port) {
        HttpClient http;
        std::optional<HttpResult> result;
        QEventLoop loop;
        http.Get(AddressOf(port), [&](const HttpResult& r) {
            result = r;
            loop.quit();
        });
        loop.exec();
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
                        responseBox.Text() == kNextPage)
                        taken.afterNextKb = MemoryOf(::getpid()).currentKb;
                    return taken;
                });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv, [] {
        benchmark::RegisterBenchmark("reply_limits/client_reply_at_body_limit", ClientReply)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        const std::pair<const char*, const Shape*> shapes[] = {
            {"reply_limits/query_at_body_limit", &kPageLinesCrLf},
            {"reply_limits/query_empty_lines_crlf", &kEmptyLinesCrLf},
            {"reply_limits/query_one_line_no_break", &kOneLongLine},
            {"reply_limits/query_page_lines_lf", &kPageLinesLf},
            {"reply_limits/query_empty_lines_lf", &kEmptyLinesLf},
            {"reply_limits/query_page_lines_cr", &kPageLinesCr},
            {"reply_limits/query_empty_lines_cr", &kEmptyLinesCr},
        };
        for (const auto& [name, shape] : shapes) {
            benchmark::RegisterBenchmark(name, WholeQuery, *shape)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
    });
}
