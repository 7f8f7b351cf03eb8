// The check run's pure decisions: the delay text, the progress caption and
// where the run goes after each tick.
#include "check/check_run.h"

#include <QtTest>

class TstCheckRun : public QObject {
    Q_OBJECT

private slots:
    void strToInt_data();
    void strToInt();
    void delayToInterval_data();
    void delayToInterval();
    void progressCaption_data();
    void progressCaption();
    void afterTick_data();
    void afterTick();
};

// Row values are stored by metatype, so DelayCause must be declared as one before addColumn and
// QFETCH can use it below.
Q_DECLARE_METATYPE(DelayCause)

void TstCheckRun::strToInt_data() {
    // The values of a row must follow the columns in order and type. Hence a bare 2 suits the int
    // column, while other types need a suffix or a cast.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << "2" << true << 2;
    QTest::newRow("leading zeros") << "0007" << true << 7;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("plus") << "+15" << true << 15;
    QTest::newRow("minus") << "-15" << true << -15;
    QTest::newRow("leading blanks") << "   42" << true << 42;
    QTest::newRow("blanks then sign") << "  -42" << true << -42;
    // Three prefixes mean hexadecimal: "$", "x" and "0x", the letter in either case. "$1F" is 1 *
    // 16 + 15 = 31.
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("x hex") << "x1f" << true << 31;
    QTest::newRow("X hex") << "X10" << true << 16;
    QTest::newRow("0x hex") << "0x7fffffff" << true << 2147483647;
    QTest::newRow("0X hex") << "0XA" << true << 10;
    // The magnitude 80000000 in hex is 2147483648, one more than a positive result may be, so the
    // range can't be judged without the sign. The expected value is written as a difference
    // because 2147483648 doesn't fit an int literal.
    QTest::newRow("negative hex") << "-$80000000" << true << int(-2147483647 - 1);
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    // The limit is on the value, not on the number of digits.
    QTest::newRow("many leading zeros") << "000000000000000000001" << true << 1;

    // From here on the text is refused, and the 0 in the last column is a filler that isn't
    // compared.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("only blanks") << "   " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("digits then letters") << "12a" << false << 0;
    // Blanks are skipped in front of the number but not behind it.
    QTest::newRow("trailing blank") << "2 " << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("leading tab") << "\t2" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-2" << false << 0;
    QTest::newRow("blank after sign") << "- 2" << false << 0;
    QTest::newRow("prefix alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("hex digits without prefix") << "1F" << false << 0;
    QTest::newRow("hex digit beyond f") << "$1G" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("just above max") << "2147483648" << false << 0;
    QTest::newRow("just below min") << "-2147483649" << false << 0;
    // This is 2^32, which would come out as 0 if the digits were summed in 32 bits without a
    // check. The next row does the same to a 64-bit sum.
    QTest::newRow("beyond 32 bits") << "4294967296" << false << 0;
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << false << 0;
    // Hex gets no wider range than decimal: $FFFFFFFF is refused as 4294967295, not read as -1.
    QTest::newRow("hex beyond signed range") << "$FFFFFFFF" << false << 0;
    // These are Arabic-Indic digits, which QChar::isDigit accepts, so a conversion built on it
    // would let them through.
    QTest::newRow("non-ASCII digits") << QStringLiteral("\u0661\u0662") << false << 0;
}

void TstCheckRun::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::optional<qint32> converted = StrToInt(text);
    // A mismatch here leaves the function, so the dereference below isn't reached with an empty
    // optional.
    QCOMPARE(converted.has_value(), valid);
    if (valid)
        QCOMPARE(*converted, value);
}

void TstCheckRun::delayToInterval_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<DelayCause>("cause");
    QTest::addColumn<quint32>("interval");

    const DelayCause none = DelayCause::NotAnInteger; // unused when valid
    const DelayCause range = DelayCause::OutOfRange;
    const DelayCause integer = DelayCause::NotAnInteger;
    QTest::newRow("default") << "2" << true << none << 2000u;
    QTest::newRow("one") << "1" << true << none << 1000u;
    QTest::newRow("hex") << "$A" << true << none << 10000u;
    // The interval is the delay in milliseconds and must fit a signed 32-bit value: 2147483 * 1000
    // = 2147483000 is below 2147483647, whereas 2147484 * 1000 is 353 above it.
    QTest::newRow("longest") << "2147483" << true << none << 2147483000u;
    QTest::newRow("zero") << "0" << false << range << 0u;
    QTest::newRow("negative") << "-1" << false << range << 0u;
    QTest::newRow("one too long") << "2147484" << false << range << 0u;
    // The product 4294968000 is 704 more than 2^32. Multiplied in 32 bits it would pass for a
    // delay of 704 ms, so the check has to come before the multiplication or use a wider type.
    QTest::newRow("wraps to zero") << "4294968" << false << range << 0u;
    // The text is a good integer, so the cause is the range, although the number itself is the
    // largest StrToInt returns.
    QTest::newRow("int max") << "2147483647" << false << range << 0u;
    QTest::newRow("not a number") << "two" << false << integer << 0u;
    QTest::newRow("empty") << "" << false << integer << 0u;
    QTest::newRow("trailing blank") << "2 " << false << integer << 0u;
}

void TstCheckRun::delayToInterval() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(DelayCause, cause);
    QFETCH(quint32, interval);
    const DelayResult delay = DelayToInterval(text);
    QCOMPARE(delay.Ok(), valid);
    // Compared for refused texts too: their interval must be 0.
    QCOMPARE(delay.interval, interval);
    // The failure carries the text exactly as given, so the blank in "2 " must survive.
    if (!valid)
        QCOMPARE(*delay.failure, (DelayFailure{cause, text}));
}

void TstCheckRun::progressCaption_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("caption");

    QTest::newRow("third of ten") << 2 << 10 << "3/10";
    QTest::newRow("first of one") << 0 << 1 << "1/1";
    // An empty list gets no special case: the caption still shows index + 1.
    QTest::newRow("empty list") << 0 << 0 << "1/0";
    QTest::newRow("list shortened under the index") << 5 << 3 << "6/3";
    // Adding 1 to this index overflows an int, so the sum has to be made in a wider type.
    QTest::newRow("largest index") << 2147483647 << 2147483647 << "2147483648/2147483647";
}

void TstCheckRun::progressCaption() {
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QString, caption);
    QCOMPARE(ProgressCaption(index, count), caption);
}

// After the tick at index, with the list counting count lines at that
// moment: whether the run is over, and if not, the index the next tick takes.
void TstCheckRun::afterTick_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("next"); // -1: the run is over

    QTest::newRow("first of two") << 0 << 2 << 1;
    QTest::newRow("middle") << 4 << 10 << 5;
    // The run goes on while index + 1 is below count; here 9 + 1 = 10 is not below 10.
    QTest::newRow("last of ten") << 9 << 10 << -1;
    QTest::newRow("only site") << 0 << 1 << -1;
    QTest::newRow("empty list") << 0 << 0 << -1;
    QTest::newRow("list shortened to the index") << 3 << 4 << -1;
    QTest::newRow("list shortened under the index") << 5 << 3 << -1;
    QTest::newRow("lines added after the index") << 1 << 4 << 2;
    QTest::newRow("largest list") << 2147483645 << 2147483647 << 2147483646;
    // Here index + 1 would overflow, and a negative result would look like an index below count.
    // The run must end instead.
    QTest::newRow("largest index") << 2147483647 << 2147483647 << -1;
}

void TstCheckRun::afterTick() {
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(int, next);
    const std::optional<qint32> nextIndex = NextRunIndex(index, count);
    // The -1 of the table stands for an empty optional.
    QCOMPARE(nextIndex.has_value(), next >= 0);
    if (nextIndex)
        QCOMPARE(*nextIndex, next);
}

// Creates a QCoreApplication, so the test needs no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstCheckRun)
#include "tst_check_run.moc"
