// Replies that set a flood of cookies: the time the window's thread spends
// taking them the way the client does, parsing each reply, then reading each
// Set-Cookie header and storing the cookie, into a store that already holds
// as many cookies as it keeps. A reply's head holds at most
// HttpReplyParser::kMaxHeadLines lines, so a flood comes in several replies.
// 3,000 cookies is the most the store keeps; 100,000 shows that the cost
// grows with the cookies and not faster; one reply of 100,000 headers shows
// what a head past its limit costs before it is refused.
#include "bench/bench_support.h"
#include "check/http/cookie_store.h"
#include "check/http/http_reply_parser.h"

#include <QDateTime>
#include <QList>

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

QByteArray FloodReply(int first, int cookies) {
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n";
    for (int i = first; i < first + cookies; ++i)
        reply += SetCookieLine("flood" + QByteArray::number(i));
    return reply + "\r\n";
}

// Set-Cookie headers per reply: a head's line limit with room for the status
// line, the other headers and the empty line.
constexpr int kCookiesPerReply = HttpReplyParser::kMaxHeadLines - 10;

// The replies that set cookies in all, each as full as a head may be.
QList<QByteArray> FloodReplies(int cookies) {
    QList<QByteArray> replies;
    for (int first = 0; first < cookies; first += kCookiesPerReply)
        replies.append(FloodReply(first, std::min(kCookiesPerReply, cookies - first)));
    return replies;
}

qsizetype TotalSize(const QList<QByteArray>& replies) {
    qsizetype size = 0;
    for (const QByteArray& reply : replies)
        size += reply.size();
    return size;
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
        if (parser.Done() || parser.Failure())
            break;
    }
    if (!parser.HeadComplete()) {
        error = parser.Failure() ? HttpFailureText(*parser.Failure()) : QString();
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

std::optional<Taken> TakeIntoFullStore(const QList<QByteArray>& replies, const QDateTime& now,
                                       QString& error) {
    CookieStore store = FullStore(now);
    const auto start = BenchClock::now();
    for (const QByteArray& reply : replies) {
        if (!TakeReply(reply, store, now, error))
            return std::nullopt;
    }
    Taken taken;
    taken.seconds = SecondsBetween(start, BenchClock::now());
    taken.kept = static_cast<qsizetype>(store.Cookies().size());
    taken.nextHeaderBytes = store.CookieHeader(kHost.toByteArray(), now).size();
    return taken;
}

void Refused(benchmark::State& state, const QString& error) {
    const std::string why = "the parser refused the reply: " + error.toStdString();
    state.SkipWithError(why.c_str());
}

void ReplyCounters(benchmark::State& state, const QList<QByteArray>& replies, int cookies,
                   const Taken& last, double worstSeconds) {
    const double replyMb = TotalSize(replies) / (1024.0 * 1024.0);
    state.counters["set_cookie_headers"] = cookies;
    state.counters["replies"] = static_cast<double>(replies.size());
    state.counters["reply_mb"] = replyMb;
    state.counters["worst_ms"] = worstSeconds * 1e3;
    state.counters["worst_ms_per_mb"] = worstSeconds * 1e3 / replyMb;
    state.counters["cookies_kept"] = static_cast<double>(last.kept);
    state.counters["next_cookie_header_bytes"] = static_cast<double>(last.nextHeaderBytes);
}

constexpr int kKeptCookies = 3000;
constexpr int kFloodCookies = 100000;

// At the cap the goal is a time; past it, each iteration also takes a reply
// at the cap, untimed, so that the two costs per cookie come from the same
// moments of the machine, and the goal is on their ratio.
void CookieFlood(benchmark::State& state, int cookies) {
    const QList<QByteArray> reply = FloodReplies(cookies);
    const QList<QByteArray> atTheCap = FloodReplies(kKeptCookies);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool linear = cookies > kKeptCookies;
    constexpr double kGoalMs = 50;
    constexpr double kGoalRatio = 2;
    Taken last;
    double worst = 0;
    double floodSeconds = 0;
    double atTheCapSeconds = 0;
    for (auto _ : state) {
        QString error;
        const std::optional<Taken> small =
            linear ? TakeIntoFullStore(atTheCap, now, error) : std::optional<Taken>(Taken{});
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
    ReplyCounters(state, reply, cookies, last, worst);
    if (!linear) {
        SetGoal(state, "under %1 ms for %2 Set-Cookie headers, as full replies", kGoalMs,
                Thousands(kKeptCookies));
        return ReportGoal(state, worst * 1e3 < kGoalMs);
    }
    const double perCookie = floodSeconds / (double(state.iterations()) * cookies);
    const double perCookieAtTheCap = atTheCapSeconds / (double(state.iterations()) * kKeptCookies);
    SetGoal(state, "linear, a cookie of %1 Set-Cookie headers costs at most %2x one of %3",
            Thousands(cookies), kGoalRatio, Thousands(kKeptCookies));
    state.counters["us_per_cookie"] = perCookie * 1e6;
    state.counters["us_per_cookie_at_3000"] = perCookieAtTheCap * 1e6;
    state.counters["cost_ratio"] = perCookie / perCookieAtTheCap;
    ReportGoal(state, perCookie / perCookieAtTheCap <= kGoalRatio);
}

// One reply of 100,000 Set-Cookie headers: the head's limits refuse it, and
// no cookie of it is stored. The time until then is what such a reply costs.
void CookieFloodInOneReply(benchmark::State& state) {
    const QByteArray reply = FloodReply(0, kFloodCookies);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    constexpr double kGoalMs = 5;
    double worst = 0;
    bool refused = true;
    for (auto _ : state) {
        CookieStore store;
        QString error;
        const auto start = BenchClock::now();
        refused = !TakeReply(reply, store, now, error) && store.Cookies().empty() && refused;
        const double seconds = SecondsBetween(start, BenchClock::now());
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    SetGoal(state, "refused at the head's limit, nothing stored, under %1 ms", kGoalMs);
    state.counters["worst_ms"] = worst * 1e3;
    ReportGoal(state, refused && worst * 1e3 < kGoalMs);
}

} // namespace

BENCHMARK(CookieFloodInOneReply)
    ->Name("cookies/flood_100000_in_one_reply")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(CookieFlood, at_the_cap, kKeptCookies)
    ->Name("cookies/flood_3000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(CookieFlood, linear, kFloodCookies)
    ->Name("cookies/flood_100000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
