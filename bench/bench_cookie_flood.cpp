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
#include <optional>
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

// A store that holds as many cookies as it keeps, so that every new cookie
// drops the oldest: the most work one cookie costs.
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

// One reply taken into a full store: the time it took, and what it left.
struct Taken {
    double seconds = 0;
    qsizetype kept = 0;
    qsizetype nextHeaderBytes = 0;
};

std::optional<Taken> TakeIntoFullStore(const QByteArray& reply, const QDateTime& now,
                                       QString& error) {
    CookieStore store = FullStore(now);
    const auto start = BenchClock::now();
    if (!TakeReply(reply, store, now, error))
        return std::nullopt;
    Taken taken;
    taken.seconds = SecondsBetween(start, BenchClock::now());
    taken.kept = static_cast<qsizetype>(store.Cookies().size());
    taken.nextHeaderBytes = store.CookieHeader(kHost, now).size();
    return taken;
}

void Refused(benchmark::State& state, const QString& error) {
    const std::string why = "the parser refused the reply: " + error.toStdString();
    state.SkipWithError(why.c_str());
}

void ReplyCounters(benchmark::State& state, const QByteArray& reply, int cookies, const Taken& last,
                   double worstSeconds) {
    const double replyMb = reply.size() / (1024.0 * 1024.0);
    state.counters["set_cookie_headers"] = cookies;
    state.counters["reply_mb"] = replyMb;
    state.counters["worst_ms"] = worstSeconds * 1e3;
    state.counters["worst_ms_per_mb"] = worstSeconds * 1e3 / replyMb;
    state.counters["cookies_kept"] = static_cast<double>(last.kept);
    state.counters["next_cookie_header_bytes"] = static_cast<double>(last.nextHeaderBytes);
}

constexpr int kKeptCookies = 3000;
constexpr int kFloodCookies = 100000;

void CookieFloodAtTheCap(benchmark::State& state) {
    const QByteArray reply = FloodReply(kKeptCookies);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    constexpr double kGoalMs = 50;
    Taken last;
    double worst = 0;
    for (auto _ : state) {
        QString error;
        const std::optional<Taken> taken = TakeIntoFullStore(reply, now, error);
        if (!taken)
            return Refused(state, error);
        state.SetIterationTime(taken->seconds);
        worst = std::max(worst, taken->seconds);
        last = *taken;
    }
    state.SetLabel("goal: under 50 ms for a reply with 3,000 Set-Cookie headers");
    ReplyCounters(state, reply, kKeptCookies, last, worst);
    state.counters["goal_met"] = worst * 1e3 < kGoalMs ? 1 : 0;
}

// Each iteration also takes a reply at the cap, untimed, so that the two
// costs per cookie come from the same moments of the machine.
void CookieFloodLinear(benchmark::State& state) {
    const QByteArray reply = FloodReply(kFloodCookies);
    const QByteArray atTheCap = FloodReply(kKeptCookies);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    constexpr double kGoalRatio = 2;
    Taken last;
    double worst = 0;
    double floodSeconds = 0;
    double atTheCapSeconds = 0;
    for (auto _ : state) {
        QString error;
        const std::optional<Taken> small = TakeIntoFullStore(atTheCap, now, error);
        const std::optional<Taken> taken =
            small ? TakeIntoFullStore(reply, now, error) : std::nullopt;
        if (!taken)
            return Refused(state, error);
        state.SetIterationTime(taken->seconds);
        worst = std::max(worst, taken->seconds);
        floodSeconds += taken->seconds;
        atTheCapSeconds += small->seconds;
        last = *taken;
    }
    const double perCookie = floodSeconds / (double(state.iterations()) * kFloodCookies);
    const double perCookieAtTheCap = atTheCapSeconds / (double(state.iterations()) * kKeptCookies);
    state.SetLabel("goal: linear, a cookie of a reply with 100,000 Set-Cookie headers costs at "
                   "most 2x one of a reply with 3,000");
    ReplyCounters(state, reply, kFloodCookies, last, worst);
    state.counters["us_per_cookie"] = perCookie * 1e6;
    state.counters["us_per_cookie_at_3000"] = perCookieAtTheCap * 1e6;
    state.counters["cost_ratio"] = perCookie / perCookieAtTheCap;
    state.counters["goal_met"] = perCookie / perCookieAtTheCap <= kGoalRatio ? 1 : 0;
}

} // namespace

BENCHMARK(CookieFloodAtTheCap)
    ->Name("cookies/flood_3000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(CookieFloodLinear)
    ->Name("cookies/flood_100000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
