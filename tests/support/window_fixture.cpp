#include "tests/support/window_fixture.h"

#include <QAbstractButton>
#include <QEvent>
#include <QTimer>

WindowFolders::WindowFolders(const QString& tempTemplate)
    : temp_(tempTemplate.isEmpty() ? QTemporaryDir() : QTemporaryDir(tempTemplate)),
      tmpPath_(temp_.path().toLocal8Bit()), tmpdir_("TMPDIR", &tmpPath_), current_(cwd_.path()) {
}

MessageBoxWatcher::MessageBoxWatcher(int holdMs, std::function<void()> whileShown)
    : holdMs_(holdMs), whileShown_(std::move(whileShown)) {
    QCoreApplication::instance()->installEventFilter(this);
}

MessageBoxWatcher::~MessageBoxWatcher() {
    QCoreApplication::instance()->removeEventFilter(this);
}

QStringList MessageBoxWatcher::Texts() const {
    QStringList texts;
    for (const ShownMessage& m : seen_)
        texts << m.text;
    return texts;
}

bool MessageBoxWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show)
        return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    // A box shown again (after being hidden) is still the same message.
    if (!box || shown_.contains(QPointer<QMessageBox>(box)))
        return false;
    shown_.append(box);
    seen_.append({box->windowTitle(), box->text(), box->textFormat(), box->icon(),
                  box->standardButtons(), static_cast<int>(box->buttons().size())});
    QPointer<QMessageBox> guard(box);
    QTimer::singleShot(holdMs_, this, [this, guard] {
        if (!guard)
            return;
        if (whileShown_)
            whileShown_();
        if (QAbstractButton* ok = guard->button(QMessageBox::Ok))
            ok->click();
    });
    return false;
}
