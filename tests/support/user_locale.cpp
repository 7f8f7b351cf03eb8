#include "tests/support/user_locale.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

UserLocale::UserLocale(const QByteArray& language, const QByteArray& encoding)
    : before_(std::setlocale(LC_ALL, nullptr)) {
    if (encoding.isEmpty()) {
        if (!std::setlocale(LC_ALL, language.constData()))
            problem_ =
                QStringLiteral("the C library has no locale ") + QString::fromLatin1(language);
        return;
    }
    const QByteArray name = language + '.' + encoding;
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty()) {
        problem_ = QStringLiteral("localedef is not installed (package libc-bin)");
        return;
    }
    QProcess make;
    make.start(localedef,
               {QStringLiteral("-i"), QString::fromLatin1(language), QStringLiteral("-f"),
                QString::fromLatin1(encoding), folder_.filePath(QString::fromLatin1(name))});
    // Warnings end it with 1 though the locale is made; none is kept but one
    // that loads.
    if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit) {
        problem_ = QStringLiteral("localedef could not make ") + QString::fromLatin1(name);
        return;
    }
    const QByteArray path = QFile::encodeName(folder_.path());
    path_.emplace("LOCPATH", &path);
    // A list of languages would stand before the locale's own.
    languages_.emplace("LANGUAGE", nullptr);
    const locale_t plain = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const QByteArray untranslated = plain ? ::strerror_l(ENOENT, plain) : "";
    if (plain)
        ::freelocale(plain);
    if (!std::setlocale(LC_ALL, name.constData())) {
        problem_ = QStringLiteral("the locale ") + QString::fromLatin1(name) +
                   QStringLiteral(" could not be made (package locales): ") +
                   QString::fromLocal8Bit(make.readAllStandardError());
    } else if (std::strerror(ENOENT) == untranslated && !language.startsWith("en")) {
        problem_ = QStringLiteral("the C library has no messages in ") +
                   QString::fromLatin1(language) + QStringLiteral(" (package libc-l10n)");
    }
    if (!problem_.isEmpty())
        Restore();
}

UserLocale::~UserLocale() {
    if (problem_.isEmpty())
        Restore();
}

void UserLocale::Restore() {
    // The locale before may live where only the system's own path leads.
    languages_.reset();
    path_.reset();
    std::setlocale(LC_ALL, before_.constData());
}
