// The site list box as another program's offers and the user's edits reach
// it: a paste or a drop reads the offer once, whatever the offer holds or
// however soon it goes, and no edit lays out a long word at word boundaries
// (the layout that takes minutes for a line of a megabyte).
#include "app/components/long_words.h"
#include "app/main_window.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <memory>

namespace {

// Data another program offers, format by format in its order, as that
// program serves it: once only if so, and after that the offer has gone (no
// format, no data), as when the program quits or clears it. Every read of
// the data is counted.
class Offer : public QMimeData {
public:
    Offer(QList<std::pair<QString, QByteArray>> data, bool servedOnce)
        : data_(std::move(data)), servedOnce_(servedOnce) {}

    int Reads() const { return reads_; }

    QStringList formats() const override {
        QStringList names;
        if (!gone_)
            for (const auto& [format, bytes] : data_)
                names.append(format);
        return names;
    }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        if (gone_)
            return {};
        for (const auto& [name, bytes] : data_) {
            if (name != format)
                continue;
            ++reads_;
            gone_ = servedOnce_;
            return bytes;
        }
        return {};
    }

private:
    QList<std::pair<QString, QByteArray>> data_;
    bool servedOnce_;
    mutable int reads_ = 0;
    mutable bool gone_ = false;
};

using OfferData = QList<std::pair<QString, QByteArray>>;

QByteArray PngOfOnePixel() {
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8B"
                                  "QDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// How the user pastes or drops.
enum class Way { CtrlV, ShiftInsert, ContextMenu, Drop };

// Puts offer in the box the way the user would, to the end of its text.
void Deliver(TMemo& box, Offer* offer, Way way) {
    box.setFocus();
    box.moveCursor(QTextCursor::End);
    if (way == Way::Drop) {
        // A drag across the box first: every move asks whether it may drop.
        const QPoint at = box.viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, offer, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &enter);
        for (int k = 0; k < 3; ++k) {
            QDragMoveEvent move(at + QPoint(k, 0), Qt::CopyAction, offer, Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(box.viewport(), &move);
        }
        // Dropped where the text ends, as far below it as the box allows.
        const QPoint end = box.cursorRect().center();
        QDropEvent drop(end, Qt::CopyAction, offer, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &drop);
        return;
    }
    QApplication::clipboard()->setMimeData(offer);
    switch (way) {
    case Way::CtrlV:
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::ShiftInsert:
        QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Way::ContextMenu: {
        // Opening the menu asks whether there is anything to paste.
        const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
        QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
        QVERIFY(paste);
        QVERIFY(paste->isEnabled());
        paste->trigger();
        break;
    }
    case Way::Drop:
        break;
    }
}

// Each time the box's layout reports text laid out, counts the paragraphs
// that hold a word past the limit and were laid out at word boundaries.
class SlowLayoutWatch {
public:
    explicit SlowLayoutWatch(const QPlainTextEdit& box) : document_(box.document()) {
        const QAbstractTextDocumentLayout* layout = document_->documentLayout();
        const auto look = [this] { Look(); };
        QObject::connect(layout, &QAbstractTextDocumentLayout::update, &context_, look);
        QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock, &context_, look);
        QObject::connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, &context_,
                         look);
    }

    int Slow() const { return slow_; }

private:
    void Look() {
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (layout && layout->lineCount() > 0 &&
                layout->textOption().wrapMode() != QTextOption::WrapAnywhere &&
                HoldsWordPastTheLimit(block.text()))
                ++slow_;
        }
    }

    QObject context_;
    QPointer<QTextDocument> document_;
    int slow_ = 0;
};

using Edit = std::function<void(TMemo&)>;

void PasteText(TMemo& box, const QString& text) {
    QApplication::clipboard()->setText(text);
    box.paste();
}

} // namespace

Q_DECLARE_METATYPE(OfferData)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Edit)

class TstSiteListBox : public QObject {
    Q_OBJECT

private slots:
    void offerIsReadOnce_data();
    void offerIsReadOnce();
    void askingUsesNothingUp_data();
    void askingUsesNothingUp();
    void twentyMegabytesPaste();
    void noEditLaysALongWordOutAtWordBoundaries_data();
    void noEditLaysALongWordOutAtWordBoundaries();
    void textSetBeforeTheBoxIsShown();
    void wrapModeFollowsUndoAndRedo();
    void wrapsLongWordsTakesTheTextAsItIs();
    void readOnlyBoxTakesNothing();

private:
    WindowFolders folders_;
};

void TstSiteListBox::offerIsReadOnce_data() {
    QTest::addColumn<Way>("way");
    QTest::addColumn<OfferData>("data");
    QTest::addColumn<bool>("servedOnce");
    QTest::addColumn<QByteArray>("pasted");

    const OfferData text{{QStringLiteral("text/plain"), "a.example\nb.example"}};
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"Ctrl+V", Way::CtrlV},
                {"Shift+Insert", Way::ShiftInsert},
                {"context menu", Way::ContextMenu},
                {"drop", Way::Drop}};
    for (const auto& [name, way] : ways) {
        QTest::addRow("%s, served once", name)
            << way << text << true << QByteArray("a.example\r\nb.example");
        QTest::addRow("%s, served on", name)
            << way << text << false << QByteArray("a.example\r\nb.example");
    }
    // An offer that has gone by the time of the paste lists nothing.
    QTest::newRow("Ctrl+V, gone") << Way::CtrlV << OfferData{} << true << QByteArray();
    QTest::newRow("Ctrl+V, HTML only")
        << Way::CtrlV << OfferData{{QStringLiteral("text/html"), "<b>a.example</b>"}} << true
        << QByteArray();
    QTest::newRow("Ctrl+V, an image only")
        << Way::CtrlV << OfferData{{QStringLiteral("image/png"), PngOfOnePixel()}} << true
        << QByteArray();
    QTest::newRow("Ctrl+V, HTML and text")
        << Way::CtrlV
        << OfferData{{QStringLiteral("text/html"), "<b>a.example</b>"},
                     {QStringLiteral("text/plain"), "a.example"}}
        << true << QByteArray("a.example");
    // Markdown offered first is rendered, as Qt's own paste does.
    QTest::newRow("Ctrl+V, Markdown first")
        << Way::CtrlV
        << OfferData{{QStringLiteral("text/markdown"), "**a.example**"},
                     {QStringLiteral("text/plain"), "**a.example**"}}
        << true << QByteArray("a.example");
    // Offered after the text, Markdown is not taken: its reader would join
    // the lines into one paragraph.
    QTest::newRow("Ctrl+V, text first, Markdown after")
        << Way::CtrlV
        << OfferData{{QStringLiteral("text/plain"), "a.example\nb.example"},
                     {QStringLiteral("text/markdown"), "a.example\nb.example"}}
        << true << QByteArray("a.example\r\nb.example");
}

// The paste reads the offer's data once and works from that copy: an offer
// served once pastes in full, and one that has gone or holds no text pastes
// nothing, the program going on.
void TstSiteListBox::offerIsReadOnce() {
    QFETCH(Way, way);
    QFETCH(OfferData, data);
    QFETCH(bool, servedOnce);
    QFETCH(QByteArray, pasted);

    TForm1 form;
    QVERIFY(ShowWindow(form));
    form.Memo2->clear();
    auto* offer = new Offer(data, servedOnce);
    const QPointer<Offer> watched(offer);
    const std::unique_ptr<Offer> dropped(way == Way::Drop ? offer : nullptr);
    Deliver(*form.Memo2, offer, way);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(form.Memo2->Lines().Text(), pasted);
    QVERIFY(watched);
    QCOMPARE(watched->Reads(), pasted.isEmpty() ? 0 : 1);
}

void TstSiteListBox::askingUsesNothingUp_data() {
    QTest::addColumn<Way>("way");
    QTest::newRow("context menu") << Way::ContextMenu;
    QTest::newRow("drop") << Way::Drop;
}

// Whether there is anything to paste or drop is told from the offer's
// formats: the menu shown, a drag moved over the box, the offer is whole.
void TstSiteListBox::askingUsesNothingUp() {
    QFETCH(Way, way);
    TForm1 form;
    QVERIFY(ShowWindow(form));
    const OfferData text{{QStringLiteral("text/plain"), "a.example"}};
    Offer offer(text, true);
    if (way == Way::ContextMenu) {
        QApplication::clipboard()->setMimeData(new Offer(text, true));
        QVERIFY(form.Memo2->canPaste());
        QVERIFY(!QApplication::clipboard()->mimeData()->formats().isEmpty());
        return;
    }
    const QPoint at = form.Memo2->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Memo2->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Memo2->viewport(), &move);
    QVERIFY(move.isAccepted());
    QCOMPARE(offer.Reads(), 0);
    QVERIFY(!offer.formats().isEmpty());
}

// A paste of 20 MB of sites goes in whole.
void TstSiteListBox::twentyMegabytesPaste() {
    TForm1 form;
    QVERIFY(ShowWindow(form));
    form.Memo2->clear();
    QByteArray sites;
    const QByteArray site = "site-of-twenty-bytes";
    sites.reserve(20 * 1024 * 1024 + site.size() + 1);
    while (sites.size() < 20 * 1024 * 1024)
        sites += site + '\n';
    auto* offer = new Offer({{QStringLiteral("text/plain"), sites}}, true);
    Deliver(*form.Memo2, offer, Way::CtrlV);
    const LineList& lines = form.Memo2->Lines();
    QCOMPARE(lines.Count(), sites.count('\n'));
    QCOMPARE(lines.Get(lines.Count() - 1), site);
    QCOMPARE(lines.Text().size(), sites.size() + sites.count('\n'));
}

void TstSiteListBox::noEditLaysALongWordOutAtWordBoundaries_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("text");

    const QString limit(kLongestWordBrokenAtItsEdge, QLatin1Char('w'));
    const QString long_(kLongestWordBrokenAtItsEdge + 904, QLatin1Char(','));
    const QString half(kLongestWordBrokenAtItsEdge / 2 + 100, QLatin1Char('w'));

    QTest::newRow("typing") << Edit([=](TMemo& box) {
        box.setPlainText(limit);
        box.moveCursor(QTextCursor::End);
        QTest::keyClick(&box, Qt::Key_W);
    }) << limit + QLatin1Char('w');
    QTest::newRow("paste") << Edit([=](TMemo& box) { PasteText(box, long_); }) << long_;
    QTest::newRow("paste that joins a word") << Edit([=](TMemo& box) {
        box.setPlainText(half);
        box.moveCursor(QTextCursor::End);
        PasteText(box, half);
    }) << half + half;
    QTest::newRow("drop") << Edit([=](TMemo& box) {
        Offer offer({{QStringLiteral("text/plain"), long_.toLatin1()}}, false);
        const QPoint at = box.viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &drop);
    }) << long_;
    QTest::newRow("Delete joins two words") << Edit([=](TMemo& box) {
        box.setPlainText(half + QLatin1Char(' ') + half);
        box.moveCursor(QTextCursor::Start);
        for (qsizetype k = 0; k < half.size(); ++k)
            box.moveCursor(QTextCursor::Right);
        QTest::keyClick(&box, Qt::Key_Delete);
    }) << half + half;
    QTest::newRow("Backspace joins two words") << Edit([=](TMemo& box) {
        box.setPlainText(half + QLatin1Char('\n') + half);
        box.moveCursor(QTextCursor::End);
        box.moveCursor(QTextCursor::StartOfBlock);
        QTest::keyClick(&box, Qt::Key_Backspace);
    }) << half + half;
    QTest::newRow("undo of a deletion") << Edit([=](TMemo& box) {
        PasteText(box, long_);
        box.selectAll();
        QTest::keyClick(&box, Qt::Key_Delete);
        QCOMPARE(box.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    }) << long_;
    QTest::newRow("redo of a paste") << Edit([=](TMemo& box) {
        box.setPlainText(QStringLiteral("a.example\n"));
        box.moveCursor(QTextCursor::End);
        PasteText(box, long_);
        QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }) << QStringLiteral("a.example") + QChar(QChar::ParagraphSeparator) + long_;
    QTest::newRow("undo and redo by the program") << Edit([=](TMemo& box) {
        box.setPlainText(QStringLiteral("a.example\n"));
        box.moveCursor(QTextCursor::End);
        PasteText(box, long_);
        box.undo();
        box.redo();
    }) << QStringLiteral("a.example") + QChar(QChar::ParagraphSeparator) + long_;
    QTest::newRow("text set by the program")
        << Edit([=](TMemo& box) { box.setPlainText(long_); }) << long_;
    // Qt lays the new last paragraph out before it reports the change;
    // before that, the set empties the box, which takes the long words out.
    const QString past(kLongestWordBrokenAtItsEdge + 1, QLatin1Char(','));
    const QString longer(10000, QLatin1Char(','));
    QTest::newRow("text set by the program, the long word last") << Edit([=](TMemo& box) {
        box.setPlainText(QStringLiteral("a.example\nb.example\n"));
        box.setPlainText(QStringLiteral("c.example\n") + past);
    }) << QStringLiteral("c.example") + QChar(QChar::ParagraphSeparator) + past;
    QTest::newRow("text set by the program over a long word") << Edit([=](TMemo& box) {
        box.setPlainText(QStringLiteral("a.example\n") + long_);
        box.setPlainText(QStringLiteral("b.example\n") + longer);
    }) << QStringLiteral("b.example") + QChar(QChar::ParagraphSeparator) + longer;
    QTest::newRow("text inserted by the program")
        << Edit([=](TMemo& box) { box.insertPlainText(long_); }) << long_;
}

// Whatever puts a word past the limit in, the mode has switched before the
// text is laid out; the box then breaks it anywhere.
void TstSiteListBox::noEditLaysALongWordOutAtWordBoundaries() {
    QFETCH(Edit, edit);
    QFETCH(QString, text);

    TForm1 form;
    QVERIFY(ShowWindow(form));
    form.Memo2->setFocus();
    form.Memo2->clear();
    const SlowLayoutWatch watch(*form.Memo2);
    edit(*form.Memo2);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(form.Memo2->document()->toRawText(), text);
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAnywhere);
    QCOMPARE(watch.Slow(), 0);
    // Laid out on screen as the user sees it, still in the one mode.
    form.Memo2->viewport()->repaint();
    QCOMPARE(watch.Slow(), 0);
    QCOMPARE(form.Memo2->document()->firstBlock().layout()->textOption().wrapMode(),
             QTextOption::WrapAnywhere);
}

// Before the window is first shown, as at start, a text set by the program
// is laid out on one screen line, the long word in the mode that breaks it
// anywhere; shown, the box breaks it at its width in that mode.
void TstSiteListBox::textSetBeforeTheBoxIsShown() {
    TForm1 form;
    const SlowLayoutWatch watch(*form.Memo2);
    const QString longer(10000, QLatin1Char(','));
    form.Memo2->setPlainText(longer);
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAnywhere);
    QCOMPARE(watch.Slow(), 0);
    const QTextLayout* layout = form.Memo2->document()->firstBlock().layout();
    QCOMPARE(layout->lineCount(), 1);
    QVERIFY(ShowWindow(form));
    form.Memo2->viewport()->repaint();
    QCOMPARE(watch.Slow(), 0);
    QCOMPARE(layout->textOption().wrapMode(), QTextOption::WrapAnywhere);
    QVERIFY(layout->lineCount() > 1);
    QCOMPARE(form.Memo2->Lines().Text(), longer.toLatin1());
}

// Back at word boundaries once undo takes the long word out, and anywhere
// again when redo brings it back, the lines as typed throughout.
void TstSiteListBox::wrapModeFollowsUndoAndRedo() {
    TForm1 form;
    QVERIFY(ShowWindow(form));
    form.Memo2->setFocus();
    form.Memo2->clear();
    const QString long_(kLongestWordBrokenAtItsEdge + 1, QLatin1Char(','));
    QTest::keyClicks(form.Memo2, "a.example");
    QTest::keyClick(form.Memo2, Qt::Key_Return);
    PasteText(*form.Memo2, long_);
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAnywhere);
    QTest::keyClick(form.Memo2, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(form.Memo2->Lines().Text(), QByteArray("a.example\r\n"));
    QTest::keyClick(form.Memo2, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAnywhere);
    QCOMPARE(form.Memo2->Lines().Text(), "a.example\r\n" + long_.toLatin1());
    // A programmatic set of short lines takes it back to word boundaries.
    form.Memo2->setPlainText(QStringLiteral("b.example"));
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// Turned on over a text that already holds a long word, the box breaks it
// anywhere at once; turned off, it keeps the mode it is given.
void TstSiteListBox::wrapsLongWordsTakesTheTextAsItIs() {
    TMemo box;
    box.setPlainText(QStringLiteral("a.example\n") +
                     QString(kLongestWordBrokenAtItsEdge + 1, QLatin1Char(',')));
    QCOMPARE(box.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    box.SetWrapsLongWords(true);
    QCOMPARE(box.wordWrapMode(), QTextOption::WrapAnywhere);
    box.SetWrapsLongWords(false);
    box.setWordWrapMode(QTextOption::WordWrap);
    box.setPlainText(QStringLiteral("b.example"));
    QCOMPARE(box.wordWrapMode(), QTextOption::WordWrap);
}

// A box the user cannot edit neither reads an offer nor takes it.
void TstSiteListBox::readOnlyBoxTakesNothing() {
    TMemo box;
    box.SetWrapsLongWords(true);
    box.setPlainText(QStringLiteral("a.example"));
    box.setReadOnly(true);
    auto* offer = new Offer({{QStringLiteral("text/plain"), "b.example"}}, true);
    const QPointer<Offer> watched(offer);
    QApplication::clipboard()->setMimeData(offer);
    box.paste();
    QCOMPARE(box.Lines().Text(), QByteArray("a.example"));
    QVERIFY(watched);
    QCOMPARE(watched->Reads(), 0);
}

INDEXCHECK_WINDOW_TEST_MAIN(TstSiteListBox)
#include "tst_site_list_box.moc"
