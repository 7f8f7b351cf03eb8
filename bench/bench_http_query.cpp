// The query against a real server: 1,000 sequential GETs of a small page
// from nginx on loopback, through our client and through libcurl, both over
// one kept-alive connection and with a fresh connection per request.
#include "bench/bench_support.h"
#include "check/http_client.h"
#include "tests/support/nginx_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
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

// Runs the requests one after another on the event loop; each next GET is
// issued from the loop once the previous one has completed, as the timer
// ticks of a run would. Returns a failure text, or nothing.
std::optional<QString> RunSequence(const std::vector<QByteArray>& urls, bool freshConnection) {
    std::unique_ptr<TIdHTTP> http = std::make_unique<TIdHTTP>();
    std::optional<QString> failure;
    size_t next = 0;
    QEventLoop loop;
    std::function<void()> issue = [&] {
        if (next == urls.size() || failure) {
            loop.quit();
            return;
        }
        if (freshConnection)
            http = std::make_unique<TIdHTTP>();
        http->Get(urls[next++], [&](const HttpResult& r) {
            if (!r.ok)
                failure = r.error;
            else if (r.body != kPage)
                failure = QStringLiteral("wrong body (%1 bytes)").arg(r.body.size());
            QMetaObject::invokeMethod(&loop, issue, Qt::QueuedConnection);
        });
    };
    QMetaObject::invokeMethod(&loop, issue, Qt::QueuedConnection);
    loop.exec();
    return failure;
}

void Ours(benchmark::State& state, bool freshConnection) {
    const std::vector<QByteArray> urls = Addresses();
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const std::optional<QString> failure = RunSequence(urls, freshConnection);
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        if (failure) {
            state.SkipWithError(failure->toLocal8Bit().constData());
            break;
        }
    }
    state.counters["requests"] = kRequests;
}

size_t Collect(char* data, size_t size, size_t count, void* body) {
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

void Curl(benchmark::State& state, bool freshConnection) {
    const std::vector<QByteArray> urls = Addresses();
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
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const char* failure = nullptr;
        for (const QByteArray& url : urls) {
            body.clear();
            curl_easy_setopt(curl, CURLOPT_URL, url.constData());
            const CURLcode code = curl_easy_perform(curl);
            if (code != CURLE_OK) {
                failure = curl_easy_strerror(code);
                break;
            }
            if (body != kPage) {
                failure = "wrong body";
                break;
            }
        }
        state.SetIterationTime(SecondsBetween(start, BenchClock::now()));
        if (failure) {
            state.SkipWithError(failure);
            break;
        }
    }
    curl_easy_cleanup(curl);
    state.counters["requests"] = kRequests;
}

// Only the serving of the one page is measured: nothing logged per request,
// and no hand-over from a master to a worker.
constexpr NginxOptions kQuietServer{/*logRequests=*/false, /*singleProcess=*/true};

void Options(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        NginxServer server("location / { }", kQuietServer);
        QString error = "cannot write the page";
        if (!server.WriteDocument("yandsearch", kPage) || !server.Start(&error)) {
            std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
            return 1;
        }
        gServer = &server;
        benchmark::RegisterBenchmark("http/ours/keepalive", Ours, false)->Apply(Options);
        benchmark::RegisterBenchmark("http/curl/keepalive", Curl, false)->Apply(Options);
        benchmark::RegisterBenchmark("http/ours/fresh", Ours, true)->Apply(Options);
        benchmark::RegisterBenchmark("http/curl/fresh", Curl, true)->Apply(Options);
        benchmark::RunSpecifiedBenchmarks();
        gServer = nullptr;
    }
    curl_global_cleanup();
    benchmark::Shutdown();
    return 0;
}
