// One reply that sets a flood of cookies: the time the window's thread spends
// taking it the way the client does, parsing the reply, then reading each
// Set-Cookie header and storing the cookie, into a store that already holds
// as many cookies as it keeps. 3,000 cookies is the most the store keeps;
// 100,000 shows that the cost grows with the reply and not faster.
#include "bench/bench_support.h"
#include "check/cookie_store.h"
#include "check/http_reply_parser.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

constexpr QByteArrayView kHost = "yandex.ru";
// Taken in pieces of this size, as a socket's reads hand them over.
constexpr qsizetype kReadSize = 64 * 1024;

// A header as the service sets its cookies, with a date to read.
QByteArray SetCookieLine(const QByteArray& name) {
    return "Set-Cookie: " + name +
           "=3140151781766397200; Expires=Fri, 22-Dec-2028 12:00:00 GMT; Domain=yandex.ru; "
           "Path=/\r\n";
}

QByteArray FloodReply(int cookies) {
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n";
    for (int i = 0; i < cookies; ++i)
        reply += SetCookieLine("flood" + QByteArray::number(i));
    return reply + "\r\n";
}

// A store as a long run leaves it: full, so that every new cookie drops one.
CookieStore FullStore(const QDateTime& now) {
    CookieStore store;
    for (qsizetype i = 0; i < CookieStore::kMaxCookies; ++i) {
        const QByteArray value = "old" + QByteArray::number(i) + "=1; path=/";
        store.Store(*ParseSetCookie(value, now), kHost);
    }
    return store;
}

// What the client does with a reply's bytes and its head; false when the
// parser refuses the reply.
bool TakeReply(const QByteArray& reply, CookieStore& store, const QDateTime& now, QString& error) {
    HttpReplyParser parser;
    const QByteArrayView bytes(reply);
    for (qsizetype at = 0; at < bytes.size(); at += kReadSize) {
        parser.Feed(bytes.sliced(at, std::min(kReadSize, bytes.size() - at)));
        const HttpReplyParser::Stage stage = parser.CurrentStage();
        if (stage == HttpReplyParser::Stage::Done || stage == HttpReplyParser::Stage::Failed)
            break;
    }
    if (!parser.HeadComplete()) {
        error = parser.Error();
        return false;
    }
    for (const HttpHeader& header : parser.Headers()) {
        if (header.name.compare("Set-Cookie", Qt::CaseInsensitive) != 0 &&
            header.name.compare("Set-Cookie2", Qt::CaseInsensitive) != 0)
            continue;
        if (std::optional<Cookie> cookie = ParseSetCookie(header.value, now))
            store.Store(std::move(*cookie), kHost);
    }
    return true;
}

void CookieFlood(benchmark::State& state, int cookies, double goalMsPerReply, double goalMsPerMb,
                 const char* goal) {
    const QByteArray reply = FloodReply(cookies);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    double worstSeconds = 0;
    qsizetype kept = 0;
    qsizetype headerBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CookieStore store = FullStore(now);
        state.ResumeTiming();
        QString error;
        const auto start = BenchClock::now();
        const bool taken = TakeReply(reply, store, now, error);
        const double seconds = SecondsBetween(start, BenchClock::now());
        state.SetIterationTime(seconds);
        if (!taken) {
            const std::string why = "the parser refused the reply: " + error.toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        worstSeconds = std::max(worstSeconds, seconds);
        state.PauseTiming();
        kept = static_cast<qsizetype>(store.Cookies().size());
        headerBytes = store.CookieHeader(kHost, now).size();
        state.ResumeTiming();
    }
    const double replyMb = reply.size() / (1024.0 * 1024.0);
    const double worstMs = worstSeconds * 1e3;
    state.SetLabel(std::string("goal: ") + goal);
    state.counters["set_cookie_headers"] = cookies;
    state.counters["reply_mb"] = replyMb;
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_ms_per_mb"] = worstMs / replyMb;
    state.counters["worst_us_per_cookie"] = worstSeconds * 1e6 / cookies;
    state.counters["cookies_kept"] = static_cast<double>(kept);
    state.counters["next_cookie_header_bytes"] = static_cast<double>(headerBytes);
    state.counters["goal_met"] =
        worstMs < goalMsPerReply && worstMs / replyMb <= goalMsPerMb ? 1 : 0;
}

void CookieFlood3000(benchmark::State& state) {
    CookieFlood(state, 3000, 50, 1e9, "under 50 ms for a reply with 3,000 Set-Cookie headers");
}

// "A few ms per MB", read as at most 5.
void CookieFlood100000(benchmark::State& state) {
    CookieFlood(state, 100000, 1e9, 5,
                "at most 5 ms per MB of reply with 100,000 Set-Cookie headers");
}

} // namespace

BENCHMARK(CookieFlood3000)
    ->Name("cookies/flood_3000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(CookieFlood100000)
    ->Name("cookies/flood_100000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
