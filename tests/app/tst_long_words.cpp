// Which paragraphs hold a word past the limit, kept from each change of a
// document: after any edit, the answer is the one a look at the whole text
// gives.
#include "app/components/long_words.h"

#include <QPlainTextDocumentLayout>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <functional>

namespace {

// Every word below is sized from the constant, so the boundary cases hold whatever its value:
// kLimit characters are still allowed, one more is too long.
const qsizetype kLimit = kLongestWordBrokenAtItsEdge;

// A document whose marks follow its changes, as the site list keeps them (a
// document tells its changes once it has a layout).
struct Followed {
    Followed() {
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        // Update gets the position and the count added but not the count removed, so it has to
        // work out lost paragraphs from the document itself. The lambda holds the address of this
        // object, which cannot move because QTextDocument cannot be copied.
        QObject::connect(&document, &QTextDocument::contentsChange, &document,
                         [this](int pos, int, int added) { words.Update(document, pos, added); });
    }
    // toRawText keeps no-break spaces and paragraph separators as they are; toPlainText would turn
    // a no-break space into a blank and so split a word the document holds whole.
    bool Whole() const { return HoldsWordPastTheLimit(document.toRawText()); }

    QTextDocument document;
    LongWordParagraphs words;
};

// Without an anchor this is a bare caret at pos. With one, it selects from anchor to pos: At(d,
// 11, 10) selects the one character at 10.
QTextCursor At(QTextDocument& document, int pos, int anchor = -1) {
    QTextCursor cursor(&document);
    cursor.setPosition(anchor < 0 ? pos : anchor);
    if (anchor >= 0)
        cursor.setPosition(pos, QTextCursor::KeepAnchor);
    return cursor;
}

using Step = std::function<void(QTextDocument&)>;

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TstLongWords : public QObject {
    Q_OBJECT

private slots:
    void followsEachEdit_data();
    void followsEachEdit();
    void followsAnyMixOfEdits();
    void recountAfterChangesItDidNotSee();
};

// Each row pairs a list of edits with the answer expected after each of them, index by index.
// followsEachEdit counts by steps, so long_ must be just as long.
void TstLongWords::followsEachEdit_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<bool>>("long_");

    const QString word(kLimit, QLatin1Char('w'));
    const QString past(kLimit + 1, QLatin1Char(','));
    // Position and text are captured by copy, because the step runs in followsEachEdit, when the
    // locals of this function are gone.
    const auto insert = [](int pos, QString text) {
        return Step([=](QTextDocument& d) { At(d, pos).insertText(text); });
    };
    const auto remove = [](int from, int to) {
        return Step([=](QTextDocument& d) { At(d, to, from).removeSelectedText(); });
    };
    const Step undo = [](QTextDocument& d) { d.undo(); };
    const Step redo = [](QTextDocument& d) { d.redo(); };
    const int wordEnd = int(word.size());

    QTest::newRow("a word grows past the limit and back")
        << QList<Step>{insert(0, word), insert(wordEnd, "w"), remove(wordEnd, wordEnd + 1)}
        << QList<bool>{false, true, false};
    // The break leaves 10 and kLimit - 9 characters on its two sides, neither too long; taking it
    // out joins them to kLimit + 1 again.
    QTest::newRow("a paragraph break splits it, its removal joins it")
        << QList<Step>{insert(0, word + "w"), insert(10, "\n"), remove(10, 11)}
        << QList<bool>{true, false, true};
    QTest::newRow("a space splits it; undo and redo")
        << QList<Step>{insert(0, word + "w"), insert(10, " "), undo, redo, undo}
        << QList<bool>{true, false, true, false, true};
    // The first line fills positions 0 to 8 and its break is at 9, so the long paragraph starts at
    // 10. The removal takes both breaks with it and leaves one short paragraph.
    QTest::newRow("the long paragraph removed whole, then brought back")
        << QList<Step>{insert(0, "a.example\n" + past + "\nb.example"),
                       remove(9, 10 + int(past.size()) + 1), undo, redo}
        << QList<bool>{true, false, true, false};
    QTest::newRow("the first paragraph emptied from its start")
        << QList<Step>{insert(0, past + "\nb"), remove(0, int(past.size()))}
        << QList<bool>{true, false};
    QTest::newRow("two long paragraphs, one goes")
        << QList<Step>{insert(0, past + "\n" + past), remove(0, int(past.size()) + 1), undo}
        << QList<bool>{true, true, true};
    QTest::newRow("both go in one removal")
        << QList<Step>{insert(0, past + "\n" + past), remove(0, 2 * int(past.size()) + 1)}
        << QList<bool>{true, false};
    // The first paste is six characters long, so the long word moves to 6 and ends at 6 + its
    // size, where the second paste goes in.
    QTest::newRow("lines pasted around a long one")
        << QList<Step>{insert(0, past), insert(0, "a\nb\nc\n"),
                       insert(6 + int(past.size()), "\nd\ne")}
        << QList<bool>{true, true, true};
    QTest::newRow("a long word replaced by lines")
        << QList<Step>{insert(0, past), Step([=](QTextDocument& d) {
                           At(d, int(past.size()), 0).insertText("a\nb\nc");
                       })}
        << QList<bool>{true, false};
    QTest::newRow("the text set anew and cleared")
        << QList<Step>{Step([=](QTextDocument& d) { d.setPlainText(past); }),
                       Step([](QTextDocument& d) { d.setPlainText("a.example"); }),
                       Step([=](QTextDocument& d) { d.setPlainText("x\n" + past); }),
                       Step([](QTextDocument& d) { d.clear(); })}
        << QList<bool>{true, false, true, false};
    // The word is exactly at the limit, so the added character tips it over only if it counts as
    // part of the word.
    QTest::newRow("no-break spaces glue")
        << QList<Step>{insert(0, word), insert(10, QString(QChar::Nbsp)),
                       remove(10, 11),  insert(10, QString(QChar(0x202f))),
                       remove(10, 11),  insert(10, QString(QChar(0x2007)))}
        << QList<bool>{false, true, false, true, false, true};
}

// After each step of an edit, the kept answer is the whole text's.
void TstLongWords::followsEachEdit() {
    QFETCH(QList<Step>, steps);
    QFETCH(QList<bool>, long_);
    Followed followed;
    for (qsizetype k = 0; k < steps.size(); ++k) {
        steps[k](followed.document);
        QVERIFY2(followed.Whole() == long_[k], qPrintable(QString::number(k)));
        QVERIFY2(followed.words.Any() == long_[k], qPrintable(QString::number(k)));
    }
}

// A long mix of insertions, removals, paragraph breaks, undo and redo, each
// followed by the same answer as a look at the whole text.
void TstLongWords::followsAnyMixOfEdits() {
    Followed followed;
    QTextDocument& document = followed.document;
    // The fixed seed repeats the same edits on every run, so a failing step number can be reached
    // again.
    QRandomGenerator random(20270103);
    const QString pieces[] = {QString(kLimit / 3, QLatin1Char('w')),
                              QString(kLimit + 5, QLatin1Char(',')),
                              QStringLiteral(" "),
                              QStringLiteral("\n"),
                              QStringLiteral("a.example\nb.example\n"),
                              QString(QChar::Nbsp),
                              QStringLiteral("x")};
    int longSeen = 0;
    for (int step = 0; step < 600; ++step) {
        // characterCount includes the closing separator that even an empty document has; less one,
        // it is the last position a cursor can take.
        const int length = document.characterCount() - 1;
        const int pos = int(random.bounded(length + 1));
        switch (random.bounded(6)) {
        case 0:
        case 1:
        case 2:
            At(document, pos).insertText(pieces[random.bounded(int(std::size(pieces)))]);
            break;
        case 3: {
            const int to = std::min(length, pos + int(random.bounded(kLimit)));
            At(document, to, pos).removeSelectedText();
            break;
        }
        case 4:
            document.undo();
            break;
        default:
            document.redo();
            break;
        }
        // Half the steps insert and one in six removes, so the text is cut back now and then to
        // keep each look at the whole of it short. The cut is itself a change the marks must
        // follow.
        if (document.characterCount() > 40 * kLimit)
            document.setPlainText(document.toPlainText().left(8 * int(kLimit)));
        QVERIFY2(followed.words.Any() == followed.Whole(), qPrintable(QString::number(step)));
        longSeen += followed.Whole() ? 1 : 0;
    }
    // The mix went both ways many times.
    QVERIFY(longSeen > 50 && longSeen < 550);
}

// Changes made while nobody followed them are taken in by a recount.
void TstLongWords::recountAfterChangesItDidNotSee() {
    const QString past(kLimit + 1, QLatin1Char(','));
    QTextDocument document;
    LongWordParagraphs words;
    document.setPlainText(QStringLiteral("a\n") + past + QStringLiteral("\nb"));
    // Nothing is connected here, so the marks still answer for a document they have not seen.
    QVERIFY(!words.Any());
    words.Recount(document);
    QVERIFY(words.Any());
    At(document, 2 + int(kLimit / 2)).insertText(QStringLiteral(" "));
    words.Recount(document);
    QVERIFY(!words.Any());
    // Counted once however often it is counted.
    At(document, 0).insertText(past);
    words.Recount(document);
    words.Recount(document);
    // No recount follows: the mark must go with its paragraph, and a paragraph counted twice would
    // leave one behind.
    document.setPlainText(QStringLiteral("a"));
    QVERIFY(!words.Any());
}

QTEST_MAIN(TstLongWords)
#include "tst_long_words.moc"
