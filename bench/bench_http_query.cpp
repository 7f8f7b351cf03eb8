// The query against a real server: 1,000 sequential GETs of a small page
// from nginx on loopback, through our client, through libcurl and through
// the floor of any client, a blocking socket loop that writes each request
// and reads each reply, all three in turn within each repetition; over one
// kept-alive connection, and with a fresh connection per request.
#include "bench/bench_support.h"
#include "bench/raw_peer.h"
#include "check/http/http_client.h"
#include "check/http/http_request.h"
#include "tests/support/nginx_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kRequests = 1000;

// A page shaped like the service's: the result line is the eighth.
const QByteArray kPage =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
    "<title>search</title>\n</head>\n<body>\n"
    "\xd0\x9d\xd0\xb8\xd1\x87\xd0\xb5\xd0\xb3\xd0\xbe "
    "\xd0\xbd\xd0\xb5 \xd0\xbd\xd0\xb0\xd0\xb9\xd0\xb4\xd0\xb5\xd0\xbd\xd0\xbe\n"
    "</body>\n</html>\n";

NginxServer* gServer = nullptr;

std::vector<QByteArray> Addresses() {
    std::vector<QByteArray> urls;
    urls.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i)
        urls.push_back(gServer->Url("/yandsearch?text=&site=site" + QByteArray::number(i) +
                                    ".example.ru&ras=1&site_manually=true&lr=0"));
    return urls;
}

// Seconds per request through our client, or a failure text. Each next GET
// is issued from the event loop once the previous one has completed, as the
// timer ticks of a run would.
std::optional<QString> TimeOurs(const std::vector<QByteArray>& urls, bool freshConnection,
                                double* seconds) {
    const auto start = BenchClock::now();
    std::unique_ptr<HttpClient> http = std::make_unique<HttpClient>();
    std::optional<QString> failure;
    size_t next = 0;
    QEventLoop loop;
    std::function<void()> issue = [&] {
        if (next == urls.size() || failure) {
            loop.quit();
            return;
        }
        if (freshConnection)
            http = std::make_unique<HttpClient>();
        http->Get(urls[next++], [&](const HttpResult& r) {
            if (!r.Ok())
                failure = HttpFailureText(*r.failure);
            else if (r.body != kPage)
                failure = QStringLiteral("wrong body (%1 bytes)").arg(r.body.size());
            QMetaObject::invokeMethod(&loop, issue, Qt::QueuedConnection);
        });
    };
    QMetaObject::invokeMethod(&loop, issue, Qt::QueuedConnection);
    loop.exec();
    *seconds = SecondsBetween(start, BenchClock::now()) / static_cast<double>(urls.size());
    return failure;
}

size_t Collect(char* data, size_t size, size_t count, void* body) {
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

std::optional<QString> TimeCurl(const std::vector<QByteArray>& urls, bool freshConnection,
                                double* seconds) {
    CURL* curl = curl_easy_init();
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (freshConnection) {
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    std::optional<QString> failure;
    const auto start = BenchClock::now();
    for (const QByteArray& url : urls) {
        body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK) {
            failure = QString::fromLatin1(curl_easy_strerror(code));
            break;
        }
        if (body != kPage) {
            failure = QStringLiteral("curl: wrong body");
            break;
        }
    }
    *seconds = SecondsBetween(start, BenchClock::now()) / static_cast<double>(urls.size());
    curl_easy_cleanup(curl);
    return failure;
}

// The floor: one blocking socket, each request written whole (the same bytes
// our client sends) and its reply read until its header and the number of
// body bytes its Content-Length names have arrived.
class RawConnection {
public:
    ~RawConnection() { Close(); }

    bool Open(quint16 port) {
        Close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }

    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The reply's body, or nothing on any failure.
    std::optional<QByteArray> Get(const QByteArray& request) {
        if (!SendAll(fd_, request.constData(), static_cast<size_t>(request.size())))
            return std::nullopt;
        QByteArray reply;
        qsizetype headEnd = -1;
        qsizetype total = -1;
        char buffer[16384];
        while (total < 0 || reply.size() < total) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            reply.append(buffer, n);
            if (headEnd < 0 && (headEnd = reply.indexOf("\r\n\r\n")) >= 0) {
                const qsizetype at = reply.indexOf("\r\nContent-Length:");
                if (at < 0 || at > headEnd)
                    return std::nullopt;
                const qsizetype from = at + 17;
                const qsizetype end = reply.indexOf("\r\n", from);
                total = headEnd + 4 + reply.mid(from, end - from).trimmed().toLongLong();
            }
        }
        return reply.mid(headEnd + 4);
    }

private:
    int fd_ = -1;
};

std::optional<QString> TimeRaw(const std::vector<QByteArray>& urls, bool freshConnection,
                               double* seconds) {
    std::vector<QByteArray> requests;
    for (const QByteArray& url : urls)
        requests.push_back(RequestHead(*SplitRequestAddress(url), {}));
    RawConnection connection;
    std::optional<QString> failure;
    const auto start = BenchClock::now();
    bool open = false;
    for (const QByteArray& request : requests) {
        if (!open || freshConnection) {
            open = connection.Open(gServer->Port());
            if (!open) {
                failure = QStringLiteral("raw: cannot connect");
                break;
            }
        }
        const std::optional<QByteArray> body = connection.Get(request);
        if (!body || *body != kPage) {
            failure = QStringLiteral("raw: no reply or wrong body");
            break;
        }
    }
    *seconds = SecondsBetween(start, BenchClock::now()) / static_cast<double>(urls.size());
    return failure;
}

// The three clients in turn, the order rotated from one repetition to the
// next, so that each ratio compares runs made side by side.
void Clients(benchmark::State& state, bool freshConnection) {
    constexpr double kGoalRatio = 1.5;
    if (freshConnection)
        state.SetLabel("information: a fresh connection per request");
    else
        SetGoal(state, "ours at most %1x the raw socket loop", kGoalRatio);
    const std::vector<QByteArray> urls = Addresses();
    static int rotation = 0;
    for (auto _ : state) {
        double ours = 0, curl = 0, raw = 0;
        using Time = std::optional<QString> (*)(const std::vector<QByteArray>&, bool, double*);
        const std::pair<Time, double*> clients[] = {
            {TimeOurs, &ours}, {TimeCurl, &curl}, {TimeRaw, &raw}};
        std::optional<QString> failure;
        for (int i = 0; i < 3 && !failure; ++i) {
            const auto& [time, seconds] = clients[(i + rotation) % 3];
            failure = time(urls, freshConnection, seconds);
        }
        ++rotation;
        if (failure) {
            state.SkipWithError(failure->toLocal8Bit().constData());
            break;
        }
        state.SetIterationTime(ours * static_cast<double>(urls.size()));
        state.counters["ours_us"] = ours * 1e6;
        state.counters["raw_us"] = raw * 1e6;
        state.counters["curl_us"] = curl * 1e6;
        state.counters["ours_to_raw"] = ours / raw;
        state.counters["ours_to_curl"] = ours / curl;
        if (!freshConnection)
            ReportGoal(state, ours / raw <= kGoalRatio);
    }
    state.counters["requests"] = static_cast<double>(urls.size());
}

// Only the serving of the one page is measured: nothing logged per request,
// and no hand-over from a master to a worker.
constexpr NginxOptions kQuietServer{/*logRequests=*/false, /*singleProcess=*/true};

void Options(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 1;
    {
        NginxServer server("location / { }", kQuietServer);
        QString error = "cannot write the page";
        if (!server.WriteDocument("yandsearch", kPage) || !server.Start(&error)) {
            std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
        } else {
            gServer = &server;
            status = RunBenchmarks(argc, argv, [] {
                benchmark::RegisterBenchmark("http/keepalive", Clients, false)->Apply(Options);
                benchmark::RegisterBenchmark("http/fresh", Clients, true)->Apply(Options);
            });
            gServer = nullptr;
        }
    }
    curl_global_cleanup();
    return status;
}
