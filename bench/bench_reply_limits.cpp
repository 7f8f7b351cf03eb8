// The main process's memory for one reply at the body limit. A child process
// serves one reply whose body is exactly HttpReplyParser::kMaxBodyBytes, in
// lines of 1,024 bytes as a page has, made up as it is written so that none
// of it is held in the measured process. The peak resident memory above the
// idle process is measured twice: for the client's reply alone, and for the
// whole query (the reply, the response box that takes its text, and "aaa").
#include "bench/bench_support.h"
#include "bench/process_memory.h"
#include "check/http_client.h"
#include "check/http_reply_parser.h"
#include "check/query_site.h"
#include "common/line_list.h"
#include "tests/support/loopback_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr qint64 kBodyBytes = HttpReplyParser::kMaxBodyBytes;
constexpr double kGoalRatio = 2.0;
constexpr double kMiB = 1024.0 * 1024.0;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The child's whole life: one connection, one request head, one reply, then
// it waits for the client to close. Only system calls, no allocation.
[[noreturn]] void ServeOneReply(int listener) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0)
        ::_exit(1);
    char request[4096];
    size_t got = 0;
    while (got < sizeof request) {
        const ssize_t n = ::read(connection, request + got, sizeof request - got);
        if (n <= 0)
            ::_exit(1);
        got += static_cast<size_t>(n);
        if (::memmem(request, got, "\r\n\r\n", 4))
            break;
    }
    char head[128];
    const int headSize =
        std::snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\n\r\n",
                      static_cast<long long>(kBodyBytes));
    char line[1024];
    std::memset(line, 'x', sizeof line);
    line[sizeof line - 2] = '\r';
    line[sizeof line - 1] = '\n';
    if (!WriteAll(connection, head, static_cast<size_t>(headSize)))
        ::_exit(1);
    for (qint64 left = kBodyBytes; left > 0;) {
        const size_t piece = static_cast<size_t>(std::min<qint64>(left, sizeof line));
        if (!WriteAll(connection, line, piece))
            ::_exit(1);
        left -= static_cast<qint64>(piece);
    }
    while (::read(connection, request, sizeof request) > 0) {
    }
    ::_exit(0);
}

struct Child {
    pid_t pid = -1;
    quint16 port = 0;
};

Child StartServer() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0)
        ServeOneReply(listener);
    ::close(listener);
    return Child{pid, ntohs(address.sin_port)};
}

void EndServer(const Child& child) {
    if (child.pid <= 0)
        return;
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
}

// Lets VmHWM start again from the current resident size.
void ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs one reply through `take` (which gets the server's port and returns
// whether the reply came whole) and reports the peak above the idle process.
template <typename Take> void MeasurePeak(benchmark::State& state, Take take) {
    double worstRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Child child = StartServer();
        if (child.pid <= 0) {
            state.SkipWithError("cannot start the server");
            return;
        }
        ::malloc_trim(0);
        ResetPeak();
        const long idleKb = MemoryOf(::getpid()).currentKb;
        state.ResumeTiming();

        const bool whole = take(child.port);

        state.PauseTiming();
        const long peakKb = MemoryOf(::getpid()).peakKb;
        EndServer(child);
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the reply did not come whole");
            return;
        }
        worstRatio = std::max(worstRatio, (peakKb - idleKb) * 1024.0 / kBodyBytes);
    }
    state.SetLabel("goal: peak over the idle process at most 2x the 64 MiB body limit");
    state.counters["body_MiB"] = kBodyBytes / kMiB;
    state.counters["peak_over_idle_MiB"] = worstRatio * kBodyBytes / kMiB;
    state.counters["ratio_to_limit"] = worstRatio;
    state.counters["goal_met"] = worstRatio <= kGoalRatio ? 1 : 0;
}

QByteArray AddressOf(quint16 port) {
    return "http://127.0.0.1:" + QByteArray::number(port) + "/yandsearch?text=&site=big.ru";
}

// The client's reply, held as the client hands it over.
void ClientReply(benchmark::State& state) {
    MeasurePeak(state, [](quint16 port) {
        TIdHTTP http;
        std::optional<HttpResult> result;
        QEventLoop loop;
        http.Get(AddressOf(port), [&](const HttpResult& r) {
            result = r;
            loop.quit();
        });
        loop.exec();
        return result && !result->failure && result->body.size() == kBodyBytes;
    });
}

// The whole query: the response box takes the reply's text and "aaa" is
// written, as for every site of a run.
void WholeQuery(benchmark::State& state) {
    BenchFolder folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.Path());
    MeasurePeak(state, [](quint16 port) {
        TIdHTTP http;
        LineList responseBox;
        std::optional<std::optional<QString>> outcome;
        QEventLoop loop;
        QuerySite(http, LoopbackSearchAddress(port), "big.ru", responseBox,
                  [&](const std::optional<QString>& failure) {
                      outcome = failure;
                      loop.quit();
                  });
        loop.exec();
        return outcome && !*outcome && responseBox.Text().size() == kBodyBytes;
    });
    QDir::setCurrent(previous);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("reply_limits/client_reply_at_body_limit", ClientReply)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reply_limits/query_at_body_limit", WholeQuery)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
