// The dates of cookies' "expires" attributes, in the forms servers send and
// the ones that are no date.
#include "check/http/cookie_date.h"

#include <QTest>

#include <ctime>

namespace {

// The process's local time zone is zone for the object's lifetime.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& zone)
        : hadZone_(qEnvironmentVariableIsSet("TZ")), oldZone_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadZone_)
            qputenv("TZ", oldZone_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadZone_;
    QByteArray oldZone_;
};

} // namespace

class TestCookieDate : public QObject {
    Q_OBJECT

private slots:
    void dates_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: none
        const QDateTime date(QDate(2021, 6, 9), QTime(10, 18, 14), Qt::UTC);
        const auto utc = [](int year, int month, int day, int hour, int minute, int second) {
            return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
        };
        // clang-format off
        QTest::newRow("RFC 1123") << QByteArray("Wed, 09 Jun 2021 10:18:14 GMT") << date;
        QTest::newRow("RFC 850") << QByteArray("Wednesday, 09-Jun-21 10:18:14 GMT") << date;
        QTest::newRow("asctime") << QByteArray("Wed Jun  9 10:18:14 2021") << date;
        QTest::newRow("month in capitals, one-digit time") << QByteArray("9 JUNE 2021 1:2:3") << utc(2021, 6, 9, 1, 2, 3);
        QTest::newRow("the other delimiters") << QByteArray("\t09/Jun;2021@10:18:14[x`y{z~") << date;
        QTest::newRow("more delimiters") << QByteArray("09[Jun`2021{10:18:14") << date;
        QTest::newRow("tildes") << QByteArray("09~Jun~2021~10:18:14") << date;
        QTest::newRow("DEL is no delimiter") << QByteArray("09\x7fJun 2021 10:18:14") << QDateTime();
        QTest::newRow("a control byte is no delimiter") << QByteArray("09\x1fJun 2021 10:18:14") << QDateTime();
        QTest::newRow("two-digit year before 70") << QByteArray("09-Jun-69 10:18:14") << utc(2069, 6, 9, 10, 18, 14);
        QTest::newRow("two-digit year 70") << QByteArray("09-Jun-70 10:18:14") << utc(1970, 6, 9, 10, 18, 14);
        QTest::newRow("two-digit year 00") << QByteArray("09-Jun-00 10:18:14") << utc(2000, 6, 9, 10, 18, 14);
        QTest::newRow("two-digit year 99") << QByteArray("09-Jun-99 10:18:14") << utc(1999, 6, 9, 10, 18, 14);
        QTest::newRow("a one-digit year is none") << QByteArray("09 Jun 5 10:18:14") << QDateTime();
        QTest::newRow("a three-digit year is out of range") << QByteArray("09 Jun 100 10:18:14") << QDateTime();
        QTest::newRow("only the first year counts") << QByteArray("09 Jun 00 2030 10:18:14") << utc(2000, 6, 9, 10, 18, 14);
        QTest::newRow("three digits are no day") << QByteArray("009 Jun 2021 10:18:14") << QDateTime();
        QTest::newRow("day 00 is a day, and wrong") << QByteArray("00 09 Jun 2021 10:18:14") << QDateTime();
        QTest::newRow("the first year") << QByteArray("09 Jun 1601 10:18:14") << utc(1601, 6, 9, 10, 18, 14);
        QTest::newRow("before the first year") << QByteArray("09 Jun 1600 10:18:14") << QDateTime();
        QTest::newRow("the last second of a day") << QByteArray("31 Dec 2021 23:59:59") << utc(2021, 12, 31, 23, 59, 59);
        QTest::newRow("no such day") << QByteArray("Wed, 31 Feb 2021 10:18:14 GMT") << QDateTime();
        QTest::newRow("day 0") << QByteArray("00 Jun 2021 10:18:14") << QDateTime();
        QTest::newRow("day 32") << QByteArray("32 Jan 2021 10:18:14") << QDateTime();
        QTest::newRow("only the first time counts") << QByteArray("09 Jun 2021 00:00:00 10:18:14") << utc(2021, 6, 9, 0, 0, 0);
        QTest::newRow("a three-digit hour is no time") << QByteArray("09 Jun 2021 010:18:14") << QDateTime();
        QTest::newRow("an empty minute is no time") << QByteArray("09 Jun 2021 10::14") << QDateTime();
        QTest::newRow("a time needs its colons") << QByteArray("09 Jun 2021 10x18x14") << QDateTime();
        QTest::newRow("no time") << QByteArray("Wed, 09 Jun 2021") << QDateTime();
        QTest::newRow("no month") << QByteArray("09 2021 10:18:14") << QDateTime();
        QTest::newRow("hour 24") << QByteArray("09 Jun 2021 24:00:00") << QDateTime();
        QTest::newRow("minute 60") << QByteArray("09 Jun 2021 10:60:00") << QDateTime();
        QTest::newRow("second 60") << QByteArray("09 Jun 2021 10:00:60") << QDateTime();
        QTest::newRow("nothing") << QByteArray("") << QDateTime();
        // clang-format on
    }

    void dates() {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, date);
        // No date at all, not an invalid one: an invalid expiry would count
        // as long past.
        const std::optional<QDateTime> parsed = ParseCookieDate(text);
        QCOMPARE(parsed.has_value(), date.isValid());
        if (parsed)
            QCOMPARE(*parsed, date);
    }

    // A cookie's date is UTC wherever the program runs: read as local time,
    // a cookie would expire hours early or late.
    void datesInAnotherZone_data() { dates_data(); }
    void datesInAnotherZone() {
        const ScopedTimeZone zone("XYZ-9");
        QCOMPARE(QDateTime(QDate(2021, 6, 9), QTime(10, 18, 14)).offsetFromUtc(), 9 * 3600);
        dates();
    }
};

QTEST_GUILESS_MAIN(TestCookieDate)
#include "tst_cookie_date.moc"
