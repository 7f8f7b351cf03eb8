#include "common/line_list.h"

#include <QTest>

class TestLineList : public QObject {
    Q_OBJECT

private slots:
    void assignedText_data();
    void assignedText();
    void getPastTheEnd();
    void longLineIsCut();
    void addAppendsLines_data();
    void addAppendsLines();
    void readsInAnyOrder();
    void addAfterReading_data();
    void addAfterReading();
    void eachAddedLineReadsBack();
    void aLongListReadAgainAfterAChange_data();
    void aLongListReadAgainAfterAChange();
    void generation();
};

// CR LF, a lone CR and a lone LF each count as one break. A break ends its line and does not open
// another, so the last break of a text adds no empty line.
void TestLineList::assignedText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QList<QByteArray>>("lines");

    using L = QList<QByteArray>;
    // No bytes means no lines, not one empty line.
    QTest::newRow("empty text") << QByteArray("") << QByteArray("") << L{};
    QTest::newRow("one line, no final break") << QByteArray("a") << QByteArray("a") << L{"a"};
    QTest::newRow("final break not counted")
        << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
    // The first break ends "a" and the second ends an empty line, so the count is 2.
    QTest::newRow("second final break counts")
        << QByteArray("a\r\n\r\n") << QByteArray("a\r\n\r\n") << L{"a", ""};
    QTest::newRow("only a break") << QByteArray("\r\n") << QByteArray("\r\n") << L{""};
    QTest::newRow("empty lines before the last count")
        << QByteArray("\r\n\r\nx") << QByteArray("\r\n\r\nx") << L{"", "", "x"};
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
    // The first CR has no LF right after it and is a break alone; the second pairs with the LF.
    // That gives "a", "" and "b".
    QTest::newRow("lone CR before CR LF is two breaks")
        << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb") << L{"a", "", "b"};
    QTest::newRow("CR CR is two breaks")
        << QByteArray("a\r\rb") << QByteArray("a\r\n\r\nb") << L{"a", "", "b"};
    QTest::newRow("lone LF first") << QByteArray("\nx") << QByteArray("\r\nx") << L{"", "x"};
    QTest::newRow("lone CR first") << QByteArray("\rx") << QByteArray("\r\nx") << L{"", "x"};
    QTest::newRow("lone CR last") << QByteArray("a\r\nb\r") << QByteArray("a\r\nb\r\n")
                                  << L{"a", "b"};
    // A page broken by CRs alone: its eighth line is the eighth, not the first.
    QTest::newRow("page of lone CRs")
        << QByteArray("1\r2\r3\r4\r5\r6\r7\reighth\r9")
        << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\neighth\r\n9")
        << L{"1", "2", "3", "4", "5", "6", "7", "eighth", "9"};
    // Only CR followed by LF pairs up; in the reverse order each is its own break.
    QTest::newRow("LF CR is two breaks")
        << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb") << L{"a", "", "b"};
    QTest::newRow("mixed breaks") << QByteArray("1\r\n2\n3\r4") << QByteArray("1\r\n2\r\n3\r\n4")
                                  << L{"1", "2", "3", "4"};
    // The explicit length carries the bytes beyond the NUL into the array; built from the bare
    // literal it would end at "b" and the row would test nothing.
    QTest::newRow("NUL ends the text")
        << QByteArray("a\r\nb\0c\r\nd", 10) << QByteArray("a\r\nb") << L{"a", "b"};
    QTest::newRow("NUL first") << QByteArray("\0abc", 4) << QByteArray("") << L{};
    // Bytes outside ASCII, a control byte and trailing blanks are neither decoded nor trimmed.
    QTest::newRow("bytes pass unchanged")
        << QByteArray("\xd0\xbd\xff\x01 \t") << QByteArray("\xd0\xbd\xff\x01 \t")
        << L{"\xd0\xbd\xff\x01 \t"};
}

void TestLineList::assignedText() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, stored);
    QFETCH(QList<QByteArray>, lines);

    LineList list;
    // Gives the second assignment something to replace, so leftovers of the old text would show.
    list.SetText("previous\r\ncontent");
    list.SetText(text);
    QCOMPARE(list.Text(), stored);
    // A text already in the list's form is kept as it came, not copied: a
    // large page is held once.
    QCOMPARE(list.Text().isSharedWith(text), text == stored);
    QCOMPARE(list.Count(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(list.Get(i), lines[i]);
}

// An index outside the list gives an empty array, the same as an empty line does; only Count()
// tells the two apart. With two lines, 2 is the first index past the end.
void TestLineList::getPastTheEnd() {
    LineList list;
    QCOMPARE(list.Get(0), QByteArray());
    list.SetText("a\r\nb\r\n");
    QCOMPARE(list.Get(2), QByteArray());
    QCOMPARE(list.Get(7), QByteArray());
    QCOMPARE(list.Get(-1), QByteArray());
}

// Get() returns at most 4096 bytes of a line, but the line still runs to its break: index 2 is
// "next", not the remaining 904 bytes.
void TestLineList::longLineIsCut() {
    const QByteArray longLine(5000, 'x');
    LineList list;
    list.SetText("short\n" + longLine + "\nnext");
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Get(1), QByteArray(4096, 'x'));
    QCOMPARE(list.Get(2), QByteArray("next"));
    // The text itself keeps the whole line.
    QCOMPARE(list.Text().size(), 5 + 2 + 5000 + 2 + 4);

    // A line of exactly the limit comes back whole.
    list.SetText(QByteArray(4096, 'y'));
    QCOMPARE(list.Get(0), QByteArray(4096, 'y'));
}

void TestLineList::addAppendsLines_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QList<QByteArray>>("added");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");

    using L = QList<QByteArray>;
    QTest::newRow("to an empty list")
        << QByteArray() << L{"a", "b"} << QByteArray("a\r\nb\r\n") << 2;
    QTest::newRow("empty lines count") << QByteArray() << L{"", ""} << QByteArray("\r\n\r\n") << 2;
    QTest::newRow("after a final break")
        << QByteArray("x\r\n") << L{"y"} << QByteArray("x\r\ny\r\n") << 2;
    // Add() first closes the open line, so "y" becomes a line of its own rather than making "xy".
    QTest::newRow("after a text without final break")
        << QByteArray("x") << L{"y"} << QByteArray("x\r\ny\r\n") << 2;
    QTest::newRow("breaks inside become lines")
        << QByteArray() << L{"a\nb"} << QByteArray("a\r\nb\r\n") << 2;
    // The LF inside the added text ends "a", and the break Add() puts after it ends an empty line,
    // hence 2.
    QTest::newRow("a break at the end of the added text")
        << QByteArray() << L{"a\n"} << QByteArray("a\r\n\r\n") << 2;
}

void TestLineList::addAppendsLines() {
    QFETCH(QByteArray, start);
    QFETCH(QList<QByteArray>, added);
    QFETCH(QByteArray, text);
    QFETCH(int, count);

    LineList list;
    list.SetText(start);
    for (const QByteArray& line : added)
        list.Add(line);
    QCOMPARE(list.Text(), text);
    QCOMPARE(list.Count(), count);

    // Counting and reading agree with assigning the same text afresh.
    LineList fresh;
    fresh.SetText(text);
    QCOMPARE(list.Count(), fresh.Count());
    for (int i = 0; i < count; ++i)
        QCOMPARE(list.Get(i), fresh.Get(i));

    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.Text(), QByteArray());
}

namespace {

QByteArray Numbered(int i) {
    return "line " + QByteArray::number(i);
}

} // namespace

// Lines are found as far as they are read: reading far first, then near, then
// counting, then past the end, gives each line whatever came before.
void TestLineList::readsInAnyOrder() {
    constexpr int kLines = 300;
    QByteArray text;
    // The three kinds of break take turns, and no CR is directly followed by an LF of another
    // break, so there are exactly 300 lines.
    for (int i = 0; i < kLines; ++i)
        text += Numbered(i) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\r\n");
    LineList list;
    list.SetText(text);
    // 250 comes first, so the nearer lines are asked for after a far one. 63 to 65 and 127 to 128
    // lie on both sides of multiples of 64.
    for (const int i : {250, 3, 64, 63, 65, 0, 128, 127, 299})
        QCOMPARE(list.Get(i), Numbered(i));
    QCOMPARE(list.Count(), kLines);
    QCOMPARE(list.Get(kLines), QByteArray());
    // Going backwards, each line lies before the one just read, which a search that only moved
    // forward would miss.
    for (int i = kLines - 1; i >= 0; --i)
        QCOMPARE(list.Get(i), Numbered(i));
}

// A line added after the list has been read, counted or read past its end is
// found like the lines before it.
void TestLineList::addAfterReading_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("read"); // -1: Count(), else Get(read)
    QTest::addColumn<QList<QByteArray>>("lines");

    using L = QList<QByteArray>;
    QTest::newRow("open last line, counted") << QByteArray("a\r\nb") << -1 << L{"a", "b", "c"};
    QTest::newRow("open last line, read") << QByteArray("a\r\nb") << 1 << L{"a", "b", "c"};
    QTest::newRow("final break, counted") << QByteArray("a\r\n") << -1 << L{"a", "c"};
    QTest::newRow("final break, read past the end") << QByteArray("a\r\n") << 5 << L{"a", "c"};
    QTest::newRow("empty, counted") << QByteArray() << -1 << L{"c"};
    QTest::newRow("only a break, counted") << QByteArray("\r\n") << -1 << L{"", "c"};
    // Only the first line has been asked for when "c" is added, so the others must still be found
    // after the change.
    QTest::newRow("read halfway") << QByteArray("a\nb\nd\n") << 0 << L{"a", "b", "d", "c"};
}

void TestLineList::addAfterReading() {
    QFETCH(QByteArray, start);
    QFETCH(int, read);
    QFETCH(QList<QByteArray>, lines);

    LineList list;
    list.SetText(start);
    // The result is dropped on purpose: the call matters only for what the list has found before
    // Add().
    if (read < 0)
        list.Count();
    else
        list.Get(read);
    list.Add("c");
    QCOMPARE(list.Count(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(list.Get(i), lines[i]);
    QCOMPARE(list.Get(lines.size()), QByteArray());
}

// The report grows a row at a time and is read between rows.
void TestLineList::eachAddedLineReadsBack() {
    LineList list;
    for (int i = 0; i < 200; ++i) {
        list.Add(Numbered(i));
        QCOMPARE(list.Count(), i + 1);
        QCOMPARE(list.Get(i), Numbered(i));
        // Goes back to the middle, so the next Add() follows a read that was not at the end.
        QCOMPARE(list.Get(i / 2), Numbered(i / 2));
    }
    // A much shorter text follows 200 lines; index 1, valid until now, must come back empty.
    list.SetText("fresh");
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Get(0), QByteArray("fresh"));
    QCOMPARE(list.Get(1), QByteArray());
}

// A site list of more lines than one mark covers, read, then edited and read
// again: nothing found in the old text may place a line of the new one.
void TestLineList::aLongListReadAgainAfterAChange_data() {
    QTest::addColumn<int>("oldLines");
    QTest::addColumn<int>("read");      // -1: Count(), else Get(read)
    QTest::addColumn<bool>("byAdding"); // Clear() and Add() rather than SetText()

    QTest::newRow("counted, set anew") << 200 << -1 << false;
    QTest::newRow("read at 150, set anew") << 200 << 150 << false;
    QTest::newRow("read at 70, set anew") << 200 << 70 << false;
    QTest::newRow("counted, cleared and added") << 200 << -1 << true;
    QTest::newRow("read at 130, cleared and added") << 200 << 130 << true;
    // The new text has more lines than the old, so an old count of 66 would hide its tail.
    QTest::newRow("shorter list before") << 66 << 65 << false;
}

void TestLineList::aLongListReadAgainAfterAChange() {
    QFETCH(int, oldLines);
    QFETCH(int, read);
    QFETCH(bool, byAdding);

    QByteArray oldText;
    for (int i = 0; i < oldLines; ++i)
        oldText += "x" + Numbered(i) + "\r\n";
    LineList list;
    list.SetText(oldText);
    if (read < 0)
        QCOMPARE(list.Count(), oldLines);
    else
        QCOMPARE(list.Get(read), "x" + Numbered(read));

    // Lines of another length, so that a start kept from the old text would
    // land inside a line of the new one.
    constexpr int kNewLines = 180;
    QList<QByteArray> lines;
    for (int i = 0; i < kNewLines; ++i)
        lines << Numbered(i) + QByteArray(i % 7, '-');
    if (byAdding) {
        list.Clear();
        for (const QByteArray& line : lines)
            list.Add(line);
    } else {
        // join() puts no break after the last line; the one added here makes the text equal to
        // what Add() builds.
        list.SetText(lines.join("\r\n") + "\r\n");
    }
    // These reads come before Count(), which might otherwise refresh what was kept from the old
    // text and hide a mistake.
    for (const int i : {150, 65, 64, 0, 179})
        QCOMPARE(list.Get(i), lines[i]);
    QCOMPARE(list.Count(), kNewLines);
    for (int i = 0; i < kNewLines; ++i)
        QCOMPARE(list.Get(i), lines[i]);
}

// The generation tells a writer whether the text it saw is still the start
// of the text now.
void TestLineList::generation() {
    LineList list;
    list.Add("a");
    const quint64 first = list.Generation();
    list.Add("b");
    QCOMPARE(list.Generation(), first);

    LineList copy = list;
    QVERIFY(copy.Generation() != first);
    QCOMPARE(copy.Text(), list.Text());
    LineList assigned;
    assigned.Add("x");
    assigned = list;
    QVERIFY(assigned.Generation() != first && assigned.Generation() != copy.Generation());
    QCOMPARE(assigned.Text(), list.Text());
    QCOMPARE(assigned.Get(1), QByteArray("b"));

    LineList moved = std::move(copy);
    const quint64 movedGeneration = moved.Generation();
    QCOMPARE(moved.Text(), list.Text());
    QVERIFY(copy.Generation() != movedGeneration);
    QCOMPARE(copy.Count(), 0);
    copy.Add("c");
    QCOMPARE(copy.Text(), QByteArray("c\r\n"));

    // Moved onto a list that has been read: the text, its lines and its
    // generation go with it.
    LineList target;
    target.SetText("1\r\n2\r\n3\r\n");
    QCOMPARE(target.Count(), 3);
    target = std::move(moved);
    QCOMPARE(target.Generation(), movedGeneration);
    QCOMPARE(target.Count(), 2);
    QCOMPARE(target.Get(1), QByteArray("b"));
    QVERIFY(moved.Generation() != movedGeneration);
    QCOMPARE(moved.Count(), 0);

    list.Clear();
    QVERIFY(list.Generation() != first);
    const quint64 cleared = list.Generation();
    list.SetText("a\r\nb\r\n");
    QVERIFY(list.Generation() != cleared);
}

// Runs without a GUI, so no display is needed. The moc output has to be included because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLineList)
#include "tst_line_list.moc"
