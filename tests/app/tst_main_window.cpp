// The window as the user finds it: layout, texts, frame, keyboard, the names
// assistive technology reads, and the start button's handling of the delay
// box. Run once more at twice the scale (QT_SCALE_FACTOR=2), where every
// caption must still fit its control.
#include "app/failure_display.h"
#include "app/main_window.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/user_locale.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

class TstMainWindow : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void window();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void accessibleNames_data();
    void accessibleNames();
    void delayCaptionLabelsTheDelayBox();
    void siteListBox();
    void holdsWordPastTheLimit_data();
    void holdsWordPastTheLimit();
    void pasteOfAWordPastTheLimitIsLaidOutAnywhere();
    void siteListWithAWordPastTheLimit();
    void hiddenBoxesAndTimerAtStart();
    void tabOrder();
    void initialFocusAndKeysStartARun_data();
    void initialFocusAndKeysStartARun();
    void delayBox_data();
    void delayBox();
    void shownFailureText_data();
    void shownFailureText();
    void terminalLine_data();
    void terminalLine();
    void terminalLineInTheUsersEncoding();
    void failureReachesTheTerminal();
};

Q_DECLARE_METATYPE(CheckFailure)

void TstMainWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");

    QTest::newRow("Panel3") << "Panel3"
                            << ""
                            << "";
    QTest::newRow("WebBrowser1") << "WebBrowser1"
                                 << "Panel3"
                                 << "";
    QTest::newRow("Label2") << "Label2"
                            << "Panel3"
                            << QStringLiteral("Задержка перед проверкой след. сайта (сек)");
    QTest::newRow("Edit1") << "Edit1"
                           << "Panel3"
                           << "2";
    QTest::newRow("Button10") << "Button10"
                              << "Panel3" << QStringLiteral("Запустить проверку по Я");
    QTest::newRow("Label1") << "Label1"
                            << "Panel3"
                            << "v1.0";
    QTest::newRow("Memo2") << "Memo2"
                           << ""
                           << QStringLiteral("Список сайтов, например:\nexample.com\n"
                                             "example.org\nexample.net\n");
}

// Each control where the user finds it: in its parent, shown whole, in the
// window's font, with its text.
void TstMainWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, text);

    TForm1 form;
    QVERIFY(ShowWindow(form));

    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QVERIFY(control->isVisible());
    QVERIFY(control->parentWidget()->rect().contains(control->geometry()));
    QCOMPARE(control->font(), form.font());

    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    else if (auto* button = qobject_cast<QPushButton*>(control))
        shown = button->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        shown = memo->toPlainText();
    QCOMPARE(shown, text);
}

namespace {

// A control's rectangle in the window's coordinates.
QRect InWindow(const QWidget& form, const QWidget* control) {
    return QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
}

} // namespace

void TstMainWindow::window() {
    TForm1 form;
    QVERIFY(ShowWindow(form));

    QCOMPARE(form.windowTitle(), QStringLiteral("Проверка по Я"));
    // Fixed: it cannot be resized.
    QCOMPARE(form.minimumSize(), form.size());
    QCOMPARE(form.maximumSize(), form.size());

    const Qt::WindowFlags flags = form.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    QVERIFY(form.autoFillBackground());

    const QList<QSize> iconSizes = form.windowIcon().availableSizes();
    QCOMPARE(iconSizes, QList<QSize>{QSize(32, 32)});
    const QImage icon = form.windowIcon().pixmap(32, 32).toImage();
    QVERIFY(!icon.isNull());

    // Order on screen: the view on top; below it the site list on the left
    // and, in the middle, the delay caption over the delay box over the start
    // button; the small label in the panel's lower right corner.
    const QRect view = InWindow(form, form.WebBrowser1);
    const QRect caption = InWindow(form, form.Label2);
    const QRect delay = InWindow(form, form.Edit1);
    const QRect button = InWindow(form, form.Button10);
    const QRect sites = InWindow(form, form.Memo2);
    const QRect small = InWindow(form, form.Label1);
    QVERIFY(view.bottom() < sites.top() && view.bottom() < caption.top());
    QVERIFY(caption.center().y() < delay.top() && delay.bottom() < button.top());
    QVERIFY(sites.right() < caption.left() && sites.right() < button.left());
    QVERIFY(caption.left() < delay.center().x() && delay.center().x() < caption.right());
    QVERIFY(button.left() < delay.center().x() && delay.center().x() < button.right());
    QVERIFY(view.left() < button.left() && button.right() < view.right());
    QVERIFY(small.left() > button.right() && small.top() > button.bottom());
    QVERIFY(InWindow(form, form.Panel3).contains(small));

    // The site list lies above the panel.
    QVERIFY(form.children().indexOf(form.Memo2) > form.children().indexOf(form.Panel3));
    QCOMPARE(form.childAt(form.Memo2->geometry().center())->window(), &form);
    QVERIFY(form.Memo2->isAncestorOf(form.childAt(form.Memo2->geometry().center())) ||
            form.childAt(form.Memo2->geometry().center()) == form.Memo2);

    QCOMPARE(form.Panel3->frameShape(), QFrame::Panel);
    QCOMPARE(form.Panel3->frameShadow(), QFrame::Raised);
    QCOMPARE(form.Panel3->lineWidth(), 1);
    QVERIFY(form.Label2->wordWrap());
    QVERIFY(form.Label2->alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(!form.Label1->wordWrap());

    // The delay caption's two lines fit its fixed box, above the delay box.
    const QRect needed =
        QFontMetrics(form.Label2->font())
            .boundingRect(QRect(QPoint(), form.Label2->size()), Qt::TextWordWrap | Qt::AlignHCenter,
                          form.Label2->text());
    QVERIFY2(needed.height() <= form.Label2->height(),
             qPrintable(QString::number(needed.height())));
    QVERIFY(needed.width() <= form.Label2->width());
}

void TstMainWindow::captionsFitTheirControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // empty: the control's own

    QTest::newRow("delay caption") << "Label2"
                                   << "";
    QTest::newRow("start button") << "Button10"
                                  << "";
    QTest::newRow("start button, long progress") << "Button10"
                                                 << "99999/99999";
    QTest::newRow("version") << "Label1"
                             << "";
    QTest::newRow("delay box") << "Edit1"
                               << "2147483";
}

void TstMainWindow::captionsFitTheirControls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);

    TForm1 form;
    QVERIFY(ShowWindow(form));
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);

    // The room the control leaves its text, and the flags it draws it with.
    QRect room = control->contentsRect();
    int flags = Qt::AlignHCenter | Qt::AlignVCenter;
    QString text = caption;
    if (auto* label = qobject_cast<QLabel*>(control)) {
        room.adjust(label->margin(), label->margin(), -label->margin(), -label->margin());
        flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        if (text.isEmpty())
            text = label->text();
    } else if (auto* button = qobject_cast<TButton*>(control)) {
        if (!caption.isEmpty())
            button->SetCaption(caption);
        text = button->Caption();
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const int frame =
            button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        room.adjust(frame + margin / 2, frame + margin / 2, -frame - margin / 2,
                    -frame - margin / 2);
    } else if (auto* edit = qobject_cast<TEdit*>(control)) {
        edit->SetText(text);
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        flags = Qt::AlignLeft | Qt::AlignVCenter;
    }
    const QRect needed = QFontMetrics(control->font()).boundingRect(room, flags, text);
    QVERIFY2(room.contains(needed), qPrintable(QStringLiteral("%1 needs %2x%3 at %4,%5 in %6x%7")
                                                   .arg(text)
                                                   .arg(needed.width())
                                                   .arg(needed.height())
                                                   .arg(needed.x())
                                                   .arg(needed.y())
                                                   .arg(room.width())
                                                   .arg(room.height())));
}

void TstMainWindow::accessibleNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("site list") << "Memo2" << QStringLiteral("Список сайтов");
    QTest::newRow("delay box, named by its caption")
        << "Edit1" << QStringLiteral("Задержка перед проверкой след. сайта (сек)");
    QTest::newRow("start button, named by its caption")
        << "Button10" << QStringLiteral("Запустить проверку по Я");
    QTest::newRow("report view") << "WebBrowser1" << QStringLiteral("Отчёт о проверке");
}

void TstMainWindow::accessibleNames() {
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);

    TForm1 form;
    QVERIFY(ShowWindow(form));
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
}

void TstMainWindow::delayCaptionLabelsTheDelayBox() {
    TForm1 form;
    QVERIFY(ShowWindow(form));
    QCOMPARE(form.Label2->buddy(), form.Edit1);

    // Assistive technology sees the caption as the box's label.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form.Edit1);
    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(form.Label2);
    QVERIFY(box && caption);
    bool labelled = false;
    for (const auto& [other, relation] : box->relations(QAccessible::Label))
        labelled = labelled || other == caption;
    QVERIFY(labelled);

    // The start button's name follows its caption through a run.
    form.Button10->SetCaption(QStringLiteral("3/10"));
    QCOMPARE(QAccessible::queryAccessibleInterface(form.Button10)->text(QAccessible::Name),
             QStringLiteral("3/10"));
}

void TstMainWindow::siteListBox() {
    TForm1 form;
    QVERIFY(ShowWindow(form));

    QCOMPARE(form.Memo2->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(form.Memo2->verticalScrollBar()->isVisible());
    QCOMPARE(form.Memo2->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A word wider than the box breaks at its edge, found at once; a search
    // for a word boundary first costs minutes on a line of a megabyte.
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(form.Memo2->Lines().Count(), 4);
    QCOMPARE(form.Memo2->Lines().Get(0), QStringLiteral("Список сайтов, например:").toLocal8Bit());
    QCOMPARE(form.Memo2->Lines().Get(3), QByteArray("example.net"));

    // Enter starts a new line; the lines follow the text as typed.
    form.Memo2->setFocus();
    form.Memo2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Memo2, "fifth.example");
    QTest::keyClick(form.Memo2, Qt::Key_Return);
    QTest::keyClicks(form.Memo2, "sixth");
    QCOMPARE(form.Memo2->Lines().Count(), 6);
    QCOMPARE(form.Memo2->Lines().Get(4), QByteArray("fifth.example"));
    QCOMPARE(form.Memo2->Lines().Get(5), QByteArray("sixth"));
    // Shift+Enter too.
    QTest::keyClick(form.Memo2, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(form.Memo2, "seventh");
    QCOMPARE(form.Memo2->Lines().Count(), 7);
    QCOMPARE(form.Memo2->Lines().Get(5), QByteArray("sixth"));
    QCOMPARE(form.Memo2->Lines().Get(6), QByteArray("seventh"));
    // And Shift with the keypad's Enter.
    QTest::keyClick(form.Memo2, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    QTest::keyClicks(form.Memo2, "eighth");
    QCOMPARE(form.Memo2->Lines().Count(), 8);
    QCOMPARE(form.Memo2->Lines().Get(7), QByteArray("eighth"));

    // A site wider than the box wraps on screen and stays one site.
    const QByteArray wide =
        "a-site-name-far-too-wide-for-the-box-" + QByteArray(80, 'x') + ".example";
    form.Memo2->setPlainText(QString::fromLatin1(wide));
    QTRY_VERIFY(form.Memo2->document()->firstBlock().layout()->lineCount() > 1);
    QCOMPARE(form.Memo2->Lines().Count(), 1);
    QCOMPARE(form.Memo2->Lines().Get(0), wide);

    // A word wider than the box is broken at its edge, as the system's edit
    // box does: every piece fits, and the site is still one.
    const QByteArray unbroken(300, 'w');
    form.Memo2->setPlainText(QString::fromLatin1(unbroken));
    QTextLayout* layout = nullptr;
    QTRY_VERIFY((layout = form.Memo2->document()->firstBlock().layout())->lineCount() > 3);
    const qreal room = form.Memo2->viewport()->width();
    for (int k = 0; k < layout->lineCount(); ++k)
        QVERIFY2(layout->lineAt(k).naturalTextWidth() <= room, qPrintable(QString::number(k)));
    QCOMPARE(form.Memo2->Lines().Count(), 1);
    QCOMPARE(form.Memo2->Lines().Get(0), unbroken);
}

void TstMainWindow::holdsWordPastTheLimit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("anywhere");

    const qsizetype limit = kLongestWordBrokenAtItsEdge;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("sites") << "a.example\nb.example\n" << false;
    QTest::newRow("a word at the limit") << QString(limit, QLatin1Char('w')) << false;
    QTest::newRow("a word past the limit") << QString(limit + 1, QLatin1Char('w')) << true;
    QTest::newRow("past the limit after other lines")
        << "a b\n" + QString(limit + 1, QLatin1Char(',')) << true;
    QTest::newRow("a space splits it")
        << QString(limit, QLatin1Char('w')) + " " + QString(limit, QLatin1Char('w')) << false;
    QTest::newRow("a line break splits it")
        << QString(limit, QLatin1Char('w')) + "\n" + QString(limit, QLatin1Char('w')) << false;
    QTest::newRow("a paragraph break splits it")
        << QString(limit, QLatin1Char('w')) + QChar(QChar::ParagraphSeparator) +
               QString(limit, QLatin1Char('w'))
        << false;
    QTest::newRow("a narrow no-break space does not")
        << QString(limit, QLatin1Char('w')) + QChar(0x202f) + "w" << true;
    QTest::newRow("a figure space does not")
        << QString(limit, QLatin1Char('w')) + QChar(0x2007) + "w" << true;
    QTest::newRow("a no-break space does not")
        << QString(limit, QLatin1Char('w')) + QChar(QChar::Nbsp) + "w" << true;
}

void TstMainWindow::holdsWordPastTheLimit() {
    QFETCH(QString, text);
    QFETCH(bool, anywhere);
    QCOMPARE(HoldsWordPastTheLimit(text), anywhere);
}

// The box follows its text: a word past the limit, pasted or typed, breaks
// anywhere, and the box goes back to word boundaries once it is gone.
void TstMainWindow::siteListWithAWordPastTheLimit() {
    TForm1 form;
    QVERIFY(ShowWindow(form));
    const QString word(kLongestWordBrokenAtItsEdge, QLatin1Char('w'));
    form.Memo2->setPlainText(QStringLiteral("a.example\n") + word);
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    form.Memo2->moveCursor(QTextCursor::End);
    form.Memo2->insertPlainText(QStringLiteral("w"));
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAnywhere);
    QCOMPARE(form.Memo2->Lines().Text(), "a.example\r\n" + (word + QLatin1Char('w')).toLatin1());
    QTest::keyClick(form.Memo2, Qt::Key_Backspace);
    QCOMPARE(form.Memo2->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(form.Memo2->Lines().Text(), "a.example\r\n" + word.toLatin1());
}

// A pasted word past the limit is laid out anywhere from the start: the mode
// has changed before the document takes the text, not after its layout.
void TstMainWindow::pasteOfAWordPastTheLimitIsLaidOutAnywhere() {
    TForm1 form;
    QVERIFY(ShowWindow(form));
    form.Memo2->clear();
    QList<QTextOption::WrapMode> modes;
    connect(form.Memo2->document(), &QTextDocument::contentsChange, &form,
            [&] { modes.append(form.Memo2->wordWrapMode()); });
    const QString word(kLongestWordBrokenAtItsEdge + 1, QLatin1Char(','));
    QApplication::clipboard()->setText(word);
    form.Memo2->paste();
    QCOMPARE(form.Memo2->Lines().Text(), word.toLatin1());
    QVERIFY(!modes.isEmpty());
    for (const QTextOption::WrapMode mode : modes)
        QCOMPARE(mode, QTextOption::WrapAnywhere);
}

void TstMainWindow::hiddenBoxesAndTimerAtStart() {
    TForm1 form;
    QCOMPARE(form.Memo8->Lines().Count(), 0);
    QCOMPARE(form.Memo9->Lines().Count(), 0);
    QVERIFY(!form.Timer1->Enabled());
    QVERIFY(form.Button10->Enabled());
    QVERIFY(form.IdHTTP1);
    // The hidden boxes are no widgets at all.
    QVERIFY(!form.Memo8->isWidgetType());
    QVERIFY(!form.Memo9->isWidgetType());
}

namespace {

// The control among the window's that owns w (the view hands its focus on to
// a widget of its own).
QWidget* ControlOf(TForm1& form, QWidget* w) {
    for (QWidget* control :
         {static_cast<QWidget*>(form.Button10), static_cast<QWidget*>(form.WebBrowser1),
          static_cast<QWidget*>(form.Edit1), static_cast<QWidget*>(form.Memo2)})
        if (w == control || control->isAncestorOf(w))
            return control;
    return w;
}

} // namespace

void TstMainWindow::tabOrder() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(QApplication::focusWidget(), form.Button10);

    // Tab goes round the controls that take focus, the view included (it
    // hands its focus on to a widget of its own), and leaves the site list
    // instead of typing into it; Shift+Tab goes back.
    const QList<QWidget*> round{form.WebBrowser1, form.Edit1, form.Memo2, form.Button10};
    for (QWidget* expected : round) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(ControlOf(form, QApplication::focusWidget()), expected);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), form.Memo2);
    QCOMPARE(form.Memo2->Lines().Count(), 4);
    QCOMPARE(form.Memo2->Lines().Get(3), QByteArray("example.net"));

    // During a run the disabled start button is passed over.
    form.Button10->SetEnabled(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(ControlOf(form, QApplication::focusWidget()), form.WebBrowser1);

    QCOMPARE(form.Panel3->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.Label1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.Label2->focusPolicy(), Qt::NoFocus);
}

void TstMainWindow::initialFocusAndKeysStartARun_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TstMainWindow::initialFocusAndKeysStartARun() {
    QFETCH(int, key);
    WindowFolders folders;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(QApplication::focusWidget(), form.Button10);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Interval(), 2000u);
    QCOMPARE(form.Timer1->Tag(), 0);
    QVERIFY(!form.Button10->Enabled());
    // The caption changes at the first tick, one period later.
    QCOMPARE(form.Button10->Caption(), QStringLiteral("Запустить проверку по Я"));
    QCOMPARE(form.Memo8->Lines().Count(), 2);
    QCOMPARE(form.Memo8->Lines().Get(1), QByteArray("<table border=1>"));
    QVERIFY(!QFile::exists(folders.ReportPath()));
}

// What the window does with the delay; the conversion's own cases are the
// check run's table.
void TstMainWindow::delayBox_data() {
    QTest::addColumn<QString>("delay");
    QTest::addColumn<quint32>("interval"); // 0: refused
    QTest::addColumn<QString>("message");

    QTest::newRow("one second") << "1" << 1000u << "";
    QTest::newRow("letters") << "two" << 0u << "'two' is not a valid integer value.";
    QTest::newRow("zero") << "0" << 0u << "'0' is not a valid delay (1 to 2147483 seconds)";
    QTest::newRow("markup shows as typed")
        << "<b>5</b>" << 0u << "'<b>5</b>' is not a valid integer value.";
}

void TstMainWindow::delayBox() {
    QFETCH(QString, delay);
    QFETCH(quint32, interval);
    QFETCH(QString, message);

    WindowFolders folders;
    TForm1 form;
    QVERIFY(ShowWindow(form));
    // A previous run's period and report stay when a start is refused.
    form.Timer1->SetInterval(4321);
    form.Memo8->Lines().SetText("earlier report\r\n");
    form.Edit1->SetText(delay);

    MessageBoxWatcher watcher;
    QTest::mouseClick(form.Button10, Qt::LeftButton);

    if (interval != 0) {
        QVERIFY(watcher.Seen().isEmpty());
        QVERIFY(form.Timer1->Enabled());
        QCOMPARE(form.Timer1->Interval(), interval);
        QVERIFY(!form.Button10->Enabled());
        QCOMPARE(form.Memo8->Lines().Count(), 2);
        return;
    }
    QCOMPARE(watcher.Seen().size(), 1);
    const ShownMessage& shown = watcher.Seen().first();
    QCOMPARE(shown.text, message);
    QCOMPARE(shown.textFormat, Qt::PlainText);
    QCOMPARE(shown.title, QCoreApplication::applicationName());
    QCOMPARE(shown.title, QStringLiteral("tst_main_window"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(shown.buttonCount, 1);

    QVERIFY(!form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Interval(), 4321u);
    QVERIFY(form.Button10->Enabled());
    QCOMPARE(form.Button10->Caption(), QStringLiteral("Запустить проверку по Я"));
    QCOMPARE(form.Memo8->Lines().Text(), QByteArray("earlier report\r\n"));
    QVERIFY(!QFile::exists(folders.ReportPath()));
}

// Every message a failure of the run shows, from its value, byte for byte.
void TstMainWindow::shownFailureText_data() {
    QTest::addColumn<CheckFailure>("failure");
    QTest::addColumn<QString>("text"); // as the debug log has it
    QTest::addColumn<QString>("shown");

    const QByteArray report = "/x/rivezavirirozo.html";
    const QString created = QStringLiteral("Cannot create file \"/x/rivezavirirozo.html\". ");
    QTest::newRow("not an integer")
        << CheckFailure(DelayFailure{DelayCause::NotAnInteger, QStringLiteral("abc")})
        << "'abc' is not a valid integer value"
        << "'abc' is not a valid integer value.";
    QTest::newRow("empty delay") << CheckFailure(DelayFailure{DelayCause::NotAnInteger, {}})
                                 << "'' is not a valid integer value"
                                 << "'' is not a valid integer value.";
    QTest::newRow("delay out of range")
        << CheckFailure(DelayFailure{DelayCause::OutOfRange, QStringLiteral("0")})
        << "'0' is not a valid delay (1 to 2147483 seconds)"
        << "'0' is not a valid delay (1 to 2147483 seconds)";
    QTest::newRow("delay typed with a placeholder")
        << CheckFailure(DelayFailure{DelayCause::OutOfRange, QStringLiteral("%1")})
        << "'%1' is not a valid delay (1 to 2147483 seconds)"
        << "'%1' is not a valid delay (1 to 2147483 seconds)";
    QTest::newRow("refused file") << CheckFailure(FileFailure{FileStep::Create, EACCES, report})
                                  << created + "Permission denied"
                                  << created + "Permission denied.";
    QTest::newRow("locked file") << CheckFailure(FileFailure{FileStep::Create, EAGAIN, report})
                                 << created + "Resource temporarily unavailable"
                                 << created + "Resource temporarily unavailable.";
    QTest::newRow("missing folder")
        << CheckFailure(FileFailure{FileStep::Create, ENOENT, report})
        << created + "No such file or directory" << created + "No such file or directory.";
    QTest::newRow("link") << CheckFailure(FileFailure{FileStep::Create, ELOOP, report})
                          << created + "Too many levels of symbolic links"
                          << created + "Too many levels of symbolic links.";
    QTest::newRow("write cut short")
        << CheckFailure(FileFailure{FileStep::Write, 0, report}) << "Stream write error"
        << "Stream write error.";
    QTest::newRow("raw copy refused")
        << CheckFailure(FileFailure{FileStep::Create, EISDIR, "/home/u/aaa"})
        << "Cannot create file \"/home/u/aaa\". Is a directory"
        << "Cannot create file \"/home/u/aaa\". Is a directory.";
    QTest::newRow("query") << CheckFailure(HttpFailure{HttpStep::Connect, HttpCause::SocketError,
                                                       QStringLiteral("Connection refused"), 0})
                           << "connect: Connection refused"
                           << "connect: Connection refused.";
    QTest::newRow("query not started")
        << CheckFailure(HttpFailure{HttpStep::Request, HttpCause::OutOfMemory, {}, 0})
        << "request: out of memory"
        << "request: out of memory.";
    QTest::newRow("response box") << CheckFailure(ResponseFailure{}) << "response: out of memory"
                                  << "response: out of memory.";
}

void TstMainWindow::shownFailureText() {
    QFETCH(CheckFailure, failure);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(CheckFailureText(failure), text);
    QCOMPARE(ShownFailureText(failure), shown);
}

void TstMainWindow::terminalLine_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("one line") << QStringList{"Stream write error."}
                              << QByteArray("Stream write error.");
    QTest::newRow("the display's own lines")
        << QStringList{"Exception E in module m at 00.", "Why."}
        << QByteArray("Exception E in module m at 00. Why.");
    QTest::newRow("LF and CR in a path")
        << QStringList{"Cannot create file \"/t/a\nb\rc/x\". Why."}
        << QByteArray("Cannot create file \"/t/a\\nb\\rc/x\". Why.");
    QTest::newRow("CR LF in a site") << QStringList{"'a\r\nb'"} << QByteArray("'a\\r\\nb'");
    QTest::newRow("a break that ends quoted data")
        << QStringList{"Exception E in module m\n at 00.", "server said x\r\n."}
        << QByteArray("Exception E in module m\\n at 00. server said x\\r\\n.");
    QTest::newRow("other controls")
        << QStringList{QStringLiteral("'\x1b[2J\t'")} << QByteArray("'\\x1b[2J\\t'");
    QTest::newRow("non-ASCII kept")
        << QStringList{QStringLiteral("'пять' is not a valid integer value.")}
        << QStringLiteral("'пять' is not a valid integer value.").toUtf8();
    QTest::newRow("no lines") << QStringList{} << QByteArray();
    QTest::newRow("an empty line between") << QStringList{"a", "", "b"} << QByteArray("a  b");
}

void TstMainWindow::terminalLine() {
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, line);
    QCOMPARE(TerminalLine(lines), line);
}

// A terminal under a KOI8-R locale reads KOI8-R: the line a box writes there
// is in it, escapes and all.
void TstMainWindow::terminalLineInTheUsersEncoding() {
    UserLocale locale("ru_RU", "KOI8-R");
    if (!locale.Problem().isEmpty())
        QSKIP(qPrintable(locale.Problem()));
    QCOMPARE(
        TerminalLine({QStringLiteral("Cannot create file \"/tmp/вр\nем\". Отказано.")}),
        QByteArray(
            "Cannot create file \"/tmp/\xd7\xd2\\n\xc5\xcd\". \xef\xd4\xcb\xc1\xda\xc1\xce\xcf."));
}

// Beside the box, the text goes to stderr as one line, so that it is not lost
// where no one sees the box.
void TstMainWindow::failureReachesTheTerminal() {
    StderrCapture terminal;
    QVERIFY(terminal.Capturing());
    {
        MessageBoxWatcher watcher;
        TForm1 form;
        form.Edit1->SetText(QStringLiteral("<b>\n5</b>"));
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QCOMPARE(watcher.Seen().size(), 1);
    }
    QCOMPARE(terminal.Written(), QByteArray("'<b>\\n5</b>' is not a valid integer value.\n"));
}

INDEXCHECK_WINDOW_TEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
