// indexcheck_demo <picture.png>
//
// Shows the real window pointed at a loopback stand-in for the search service,
// runs it over a few sites that get all three verdicts, and saves a picture of
// the window once the last site's row is on screen. The shipped program always
// asks the real service; only this demo passes another address.
#include "app/main_window.h"
#include "app/start_up.h"
#include "report/report_view.h"
#include "tests/support/page_script.h"
#include "tests/support/scripted_server.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

const QByteArray kOnePage = "\xD0\xBD\xD0\xB0\xD1\x88\xD0\xBB\xD0\xB0\xD1\x81\xD1\x8C\x20\x31\x20"
                            "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0";
const QByteArray kNothingFound = "\xD0\xBD\xD0\xB8\xD1\x87\xD0\xB5\xD0\xB3\xD0\xBE\x20\xD0\xBD\xD0"
                                 "\xB5\x20\xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xBE";

// The sites of the demo run and the eighth line of each one's search page.
const std::pair<const char*, QByteArray> kSites[] = {
    {"example.com", kOnePage},
    {"example.org", kNothingFound},
    {"example.net", "\xD0\xBD\xD0\xB0\xD1\x88\xD0\xBB\xD0\xBE\xD1\x81\xD1\x8C 12 "
                    "\xD1\x82\xD1\x8B\xD1\x81. \xD1\x80\xD0\xB5\xD0\xB7\xD1\x83\xD0\xBB\xD1\x8C"
                    "\xD1\x82\xD0\xB0\xD1\x82\xD0\xBE\xD0\xB2"}, // "нашлось 12 тыс. результатов"
    {"shop.example.com", kOnePage},
    {"blog.example.org", kNothingFound},
};

QByteArray ResultLineFor(const QByteArray& requestHead) {
    const qsizetype start = requestHead.indexOf("site=") + 5;
    const QByteArray site = requestHead.mid(start, requestHead.indexOf('&', start) - start);
    for (const auto& [name, line] : kSites)
        if (site == name)
            return line;
    return {};
}

QByteArray SearchPage(const QByteArray& resultLine) {
    return "<html>\n<head>\n<title>search</title>\n</head>\n<body>\n<div>\n<p>\n" + resultLine +
           "\n</p>\n</div>\n</body>\n</html>\n";
}

int ShownRowCount(QWebEnginePage* page) {
    const QVariant rows =
        RunPageScript(page, QStringLiteral("document.querySelectorAll('tr').length"));
    return rows.isValid() ? rows.toInt() : -1;
}

int Fail(const char* what) {
    std::fprintf(stderr, "indexcheck_demo: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    PrepareApplicationStart();
    QApplication application(argc, argv);
    if (argc != 2)
        return Fail("usage: indexcheck_demo <picture.png>");
    // Taken before the current folder changes below.
    const QString picture = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    // The demo's report and "aaa" go to folders of their own, not over the
    // user's.
    QTemporaryDir temp;
    QTemporaryDir current;
    if (!temp.isValid() || !current.isValid())
        return Fail("cannot make temporary folders");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QDir::setCurrent(current.path());

    ScriptedServer service;
    service.SetHandler([](const QByteArray& head) {
        return ScriptedServer::Step{ScriptedServer::Ok(SearchPage(ResultLineFor(head)))};
    });

    TForm1 form(service.Address());
    form.WebBrowser1->SetLinkOpener([](const QUrl&) {});
    QString sites;
    for (const auto& site : kSites)
        sites += QLatin1String(site.first) + QLatin1Char('\n');
    form.Memo2->setPlainText(sites);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return Fail("the window did not appear");

    form.Button10->click();

    const int siteCount = static_cast<int>(std::size(kSites));
    QDeadlineTimer deadline(std::chrono::minutes(2));
    while (!form.Button10->isEnabled()) {
        if (deadline.hasExpired())
            return Fail("the run did not finish");
        QTest::qWait(100);
    }
    while (ShownRowCount(form.WebBrowser1->page()) != siteCount) {
        if (deadline.hasExpired())
            return Fail("the view does not show the whole report");
        QTest::qWait(100);
    }
    // Let the last frame reach the screen, and the focus frame settle.
    form.Button10->setFocus();
    QTest::qWait(1500);

    if (!form.grab().save(picture, "PNG"))
        return Fail("cannot save the picture");
    return 0;
}
