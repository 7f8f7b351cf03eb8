#pragma once

#include "tests/support/temp_folder.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A locale as a user may have chosen it (ru_RU in KOI8-R, say), made for the
// test with localedef in a private folder and in force in every category for
// the object's lifetime; the locale before comes back afterwards. Where it
// cannot be made or the C library has no messages in its language, Problem()
// says why, and nothing is changed.
class UserLocale {
public:
    // language: a locale source such as "ru_RU"; encoding: a character map
    // such as "KOI8-R". With no encoding, language names one of the C
    // library's own locales ("C"), which is put in force as it is.
    UserLocale(const QByteArray& language, const QByteArray& encoding);
    ~UserLocale();
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // Empty when the locale is in force.
    const QString& Problem() const { return problem_; }

private:
    void Restore();

    QTemporaryDir folder_;
    std::optional<ScopedEnv> path_;
    std::optional<ScopedEnv> languages_;
    QByteArray before_;
    QString problem_;
};
