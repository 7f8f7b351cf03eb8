// The check run's pure decisions: the delay text and the progress caption.
#include "check/check_run.h"
#include "common/exceptions.h"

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
};

namespace {
const QString kNotInteger = QStringLiteral("' is not a valid integer value");
const QString kNotDelay = QStringLiteral("' is not a valid delay (1 to 2147483 seconds)");
} // namespace

void TstCheckRun::strToInt_data() {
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
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("x hex") << "x1f" << true << 31;
    QTest::newRow("X hex") << "X10" << true << 16;
    QTest::newRow("0x hex") << "0x7fffffff" << true << 2147483647;
    QTest::newRow("0X hex") << "0XA" << true << 10;
    QTest::newRow("negative hex") << "-$80000000" << true << int(-2147483647 - 1);
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("many leading zeros") << "000000000000000000001" << true << 1;

    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("only blanks") << "   " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("digits then letters") << "12a" << false << 0;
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
    QTest::newRow("beyond 32 bits") << "4294967296" << false << 0;
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << false << 0;
    QTest::newRow("hex beyond signed range") << "$FFFFFFFF" << false << 0;
    QTest::newRow("non-ASCII digits") << QStringLiteral("\u0661\u0662") << false << 0;
}

void TstCheckRun::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(StrToInt(text), value);
        return;
    }
    try {
        StrToInt(text);
        QFAIL("no EConvertError");
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message(), QLatin1Char('\'') + text + kNotInteger);
    }
}

void TstCheckRun::delayToInterval_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("messageTail"); // empty: valid
    QTest::addColumn<quint32>("interval");

    QTest::newRow("default") << "2" << QString() << 2000u;
    QTest::newRow("one") << "1" << QString() << 1000u;
    QTest::newRow("hex") << "$A" << QString() << 10000u;
    QTest::newRow("longest") << "2147483" << QString() << 2147483000u;
    QTest::newRow("zero") << "0" << kNotDelay << 0u;
    QTest::newRow("negative") << "-1" << kNotDelay << 0u;
    QTest::newRow("one too long") << "2147484" << kNotDelay << 0u;
    QTest::newRow("wraps to zero") << "4294968" << kNotDelay << 0u;
    QTest::newRow("int max") << "2147483647" << kNotDelay << 0u;
    QTest::newRow("not a number") << "two" << kNotInteger << 0u;
    QTest::newRow("empty") << "" << kNotInteger << 0u;
    QTest::newRow("trailing blank") << "2 " << kNotInteger << 0u;
}

void TstCheckRun::delayToInterval() {
    QFETCH(QString, text);
    QFETCH(QString, messageTail);
    QFETCH(quint32, interval);
    if (messageTail.isEmpty()) {
        QCOMPARE(DelayToInterval(text), interval);
        return;
    }
    try {
        DelayToInterval(text);
        QFAIL("no EConvertError");
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message(), QLatin1Char('\'') + text + messageTail);
    }
}

void TstCheckRun::progressCaption_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("caption");

    QTest::newRow("third of ten") << 2 << 10 << "3/10";
    QTest::newRow("first of one") << 0 << 1 << "1/1";
    QTest::newRow("empty list") << 0 << 0 << "1/0";
    QTest::newRow("list shortened under the index") << 5 << 3 << "6/3";
    QTest::newRow("largest index") << 2147483647 << 2147483647 << "2147483648/2147483647";
}

void TstCheckRun::progressCaption() {
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QString, caption);
    QCOMPARE(ProgressCaption(index, count), caption);
}

QTEST_GUILESS_MAIN(TstCheckRun)
#include "tst_check_run.moc"
