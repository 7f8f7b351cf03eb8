#include "app/main_window.h"

#include "app/failure_display.h"
#include "check/check_run.h"
#include "check/query_site.h"
#include "report/report_document.h"

#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QTimer>

TForm1* Form1 = nullptr;

namespace {

constexpr Qt::WindowFlags kFixedFrame = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                        Qt::MSWindowsFixedSizeDialogHint;

} // namespace

TForm1::TForm1(const SearchAddress& address, QWidget* parent)
    : QWidget(parent, kFixedFrame), address_(address) {
    setWindowTitle(QStringLiteral("Проверка по Я"));
    setWindowIcon(QIcon(QStringLiteral(":/indexcheck.png")));
    setFixedSize(799, 592);
    move(181, 97);
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    // The narrow face the layout was drawn for is seldom installed; a condensed
    // sans keeps the two-line captions within their boxes.
    font.setStretch(QFont::Condensed);
    setFont(font);
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);

    // Created in the order the members are declared; the site list comes
    // after the panel among the window's children, so it lies above it.
    Panel3 = new TPanel(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(8, 8, 785, 577);
    Panel3->setFocusPolicy(Qt::NoFocus);

    Memo8 = new THiddenMemo(Panel3);
    Memo8->setObjectName(QStringLiteral("Memo8"));

    Button10 = new TButton(Panel3);
    Button10->setObjectName(QStringLiteral("Button10"));
    Button10->setGeometry(256, 416, 225, 57);
    Button10->SetCaption(QString::fromUtf16(kIdleCaption));

    WebBrowser1 = new TWebBrowser(Panel3);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(16, 16, 753, 337);

    Memo9 = new THiddenMemo(Panel3);
    Memo9->setObjectName(QStringLiteral("Memo9"));
    IdHTTP1 = new TIdHTTP(this);
    IdHTTP1->setObjectName(QStringLiteral("IdHTTP1"));
    Timer1 = new TTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    Memo2 = new TMemo(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(24, 368, 201, 97);
    Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Like the system's own edit box, a word wider than the box is broken at
    // its edge (TMemo picks how, for the text it holds).
    Memo2->SetWrapsLongWords(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setTabChangesFocus(true);
    Memo2->setPlainText(QStringLiteral("Список сайтов, например:\n"
                                       "example.com\n"
                                       "example.org\n"
                                       "example.net\n"));

    Label1 = new TLabel(Panel3);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->SetCaption(QStringLiteral("v1.0"));
    Label1->move(736, 552);
    Label1->adjustSize();

    Edit1 = new TEdit(Panel3);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(320, 392, 121, 21);
    Edit1->SetText(QStringLiteral("2"));

    Label2 = new TLabel(Panel3);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(304, 360, 145, 33);
    Label2->SetCaption(QStringLiteral("Задержка перед проверкой след. сайта (сек)"));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setWordWrap(true);

    // Names for assistive technology: a control with a caption beside it is
    // named by the caption's words, and the caption is its buddy; the start
    // button is named by its own caption, progress included.
    Label2->setBuddy(Edit1);
    Edit1->setAccessibleName(Label2->Caption());
    Memo2->setAccessibleName(QStringLiteral("Список сайтов"));
    WebBrowser1->setAccessibleName(QStringLiteral("Отчёт о проверке"));

    // The focus the window hands on when it first becomes active.
    Button10->setFocus();

    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(Button10); });
    connect(Timer1, &TTimer::OnTimer, this, &TForm1::Timer1Timer);
    connect(WebBrowser1, &TWebBrowser::ReportNotShown, this,
            [this](const QString& message) { ShowFailureMessage(this, message); });
}

// The tab order is kept here rather than in Qt's focus chain: the view makes
// the widget that takes its focus only once it is shown, and puts it at the
// chain's end.
bool TForm1::focusNextPrevChild(bool next) {
    QWidget* const order[] = {Button10, WebBrowser1, Edit1, Memo2};
    constexpr int kCount = 4;
    const QWidget* focused = focusWidget();
    int current = -1;
    for (int k = 0; k < kCount; ++k)
        if (focused == order[k] || order[k]->isAncestorOf(focused))
            current = k;
    if (current < 0)
        return QWidget::focusNextPrevChild(next);
    for (int step = 1; step <= kCount; ++step) {
        const int k = (current + (next ? step : kCount - step)) % kCount;
        QWidget* control = order[k];
        QWidget* target = control;
        while (target->focusProxy())
            target = target->focusProxy();
        if (control->isVisible() && control->isEnabled() &&
            (target->focusPolicy() & Qt::TabFocus)) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

TForm1::~TForm1() {
    // The client goes first: a request in flight is abandoned without its
    // completion, which would otherwise reach into a window half torn down.
    delete IdHTTP1;
    IdHTTP1 = nullptr;
    Timer1->SetEnabled(false);
}

void TForm1::Button10Click(QObject*) {
    Timer1->SetTag(0);
    const DelayResult delay = DelayToInterval(Edit1->Text());
    if (delay.failure) {
        ShowFailure(this, *delay.failure);
        return;
    }
    Timer1->SetInterval(delay.interval);
    Button10->SetEnabled(false);
    BeginReport(Memo8->Lines());
    Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer(QObject*) {
    if (tickInProgress_) {
        tickPending_ = true;
        return;
    }
    StartTick();
}

void TForm1::StartTick() {
    tickInProgress_ = true;
    tickPending_ = false;

    const qint32 index = Timer1->Tag();
    Memo9->Lines().Clear();
    Button10->SetCaption(ProgressCaption(index, Memo2->Lines().Count()));
    // Read once: the row reports the very line that was queried, whatever the
    // user types while the request is out.
    const QByteArray site = Memo2->Lines().Get(index);
    // The rest of the tick runs from the event loop, not from inside the
    // client's completion: the failure display's own event loop must not run
    // while the client is still in the middle of handing over its reply.
    const auto finish = [this, index, site] {
        QTimer::singleShot(0, this, [this, index, site] { FinishTick(index, site); });
    };
    // A failed query is dropped: the site still gets its row, judged on
    // whatever the response box holds.
    const std::optional<CheckFailure> notStarted =
        QuerySite(*IdHTTP1, address_, site, Memo9->Lines(),
                  [finish, site](const std::optional<CheckFailure>& failure) {
                      if (failure)
                          LogDroppedQueryFailure(site, *failure);
                      finish();
                  });
    if (notStarted) {
        // No completion will come for a query that never started; the tick
        // ends all the same.
        finish();
        LogDroppedQueryFailure(site, *notStarted);
    }
}

void TForm1::FinishTick(qint32 index, const QByteArray& site) {
    const QByteArray resultLine = ResultLine(Memo9->Lines());
    const TIndexVerdict verdict = DecideVerdict(resultLine);
    AddReportRow(Memo8->Lines(), site, verdict, resultLine, address_);
    // Worked out once: the file shown is the file just written.
    const QByteArray reportPath = ReportFileName();
    if (const std::optional<FileFailure> failure =
            WriteReport(Memo8->Lines(), reportPath, reportFile_)) {
        // The index stays and the timer runs on, so a later tick queries the
        // same site afresh.
        ShowFailure(this, *failure);
        EndTick();
        return;
    }
    ShowReport(*WebBrowser1, reportPath, Memo8->Lines().Text(), ReportChangeAtSite(index));
    if (const std::optional<qint32> next = NextRunIndex(index, Memo2->Lines().Count()))
        Timer1->SetTag(*next);
    else
        FinishRun(reportPath);
    EndTick();
}

void TForm1::FinishRun(const QByteArray& reportPath) {
    Timer1->SetEnabled(false);
    Button10->SetEnabled(true);
    Button10->SetCaption(QString::fromUtf16(kIdleCaption));
    // The run stays finished even when this last write fails: nothing is
    // repeated, the message only tells.
    if (const std::optional<FileFailure> failure =
            EndReport(Memo8->Lines(), reportPath, reportFile_))
        ShowFailure(this, *failure);
}

void TForm1::EndTick() {
    // All ticks that fell due meanwhile make one, none once the run is over.
    // It starts from the event loop rather than from inside the completion of
    // the query before, and the tick counts as in progress until then.
    if (PendingTickRuns(tickPending_, Timer1->Enabled())) {
        tickPending_ = false;
        QTimer::singleShot(0, this, &TForm1::StartTick);
        return;
    }
    tickPending_ = false;
    tickInProgress_ = false;
}
