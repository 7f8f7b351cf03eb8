#pragma once

#include "common/file_failure.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// The one place that calls the operating system directly (files, the user,
// sockets). A port to another system replaces platform.cpp and nothing else.

// Both modes write only a regular file that belongs to the effective user
// and has no other name (one link), and never through a symbolic link at the
// path: in a folder that others can write to, a file or link planted there
// ahead of the program is refused rather than written into.
enum class FileWriteMode {
    // The user's own file in a folder of theirs: created with the mode the
    // umask gives; an existing file keeps its mode.
    OwnFolder,
    // A file in a folder that other users share: created private (0600), and
    // an existing one is used only when no group member or other user can
    // write to it. One they can read is removed and a new private file
    // created in its place, so that a descriptor opened on the old one reads
    // nothing written now. An exclusive lock is held while writing, so that a
    // file another opener holds is left exactly as it was; on a file system
    // that does no locking the file is written without.
    SharedFolder,
};

// Writes bytes as the file's whole content in one write and closes the file
// whether or not the write succeeded. No value on success; a Create failure
// when the file cannot be opened or locked, or is refused by the rules above
// (its error then is EACCES; the file is left as it was); a Write failure
// when not every byte could be written (the file then holds the bytes that
// were) or the file could not be cut to them.
[[nodiscard]] std::optional<FileFailure>
WriteWholeFile(const QByteArray& path, const QByteArray& bytes, FileWriteMode mode);

// Which file was written and how it stood right after: the file itself (its
// device and inode), its size and its modification and change times, to the
// nanosecond. The change time is the one no program can set back: a file
// rewritten behind the writer's back with its old size and its old
// modification time restored still shows a new one.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// WriteWholeFile for a file written again and again with bytes that mostly
// begin as the last ones did: the same rules, the same lock, the same
// failures, the same bytes in the file afterwards. The caller says that the
// first `kept` bytes are the ones the write that left `last` put in the file.
// When the file opened and locked is still exactly as `last` describes, only
// the bytes from `kept` on are written there (the earlier ones stay as they
// are) and the file is cut where they end; a file anyone else has touched
// since, or a different file at the path, is written whole. `last` is then
// the stamp of the file as this write left it, or empty after a failure,
// which makes the next write whole.
[[nodiscard]] std::optional<FileFailure> WriteFileChanges(const QByteArray& path,
                                                          const QByteArray& bytes, qsizetype kept,
                                                          std::optional<FileStamp>& last,
                                                          FileWriteMode mode);

// Text in the encoding of the user's locale (its character type), such as the
// system's own words or a file name the user typed, as it reads to the user:
// KOI8-R, CP1251, Latin-1 or any other the C library knows; UTF-8 under a
// UTF-8 locale and under the C locale. A byte that is no character there
// reads as the replacement character.
QString LocaleText(const QByteArray& bytes);

// Text as bytes in the encoding of the user's locale, for the terminal the
// user reads it on: the other way of LocaleText, so that a name read from
// the locale goes back as the same bytes. A character the encoding lacks
// becomes "?".
QByteArray LocaleBytes(QStringView text);

// The system's description of an error number, in the user's language and
// read from the locale's encoding, without the trailing blanks, control
// characters and full stops that would clash with a message around it.
QString SystemErrorText(int error);

// The temporary folder, absolute and clean (CleanPath) and always ending with
// "/": TMPDIR when it is set and not empty, else "/tmp"; a relative TMPDIR is
// taken from the current folder. Read afresh at every call.
QByteArray TempFolderPath();

// path made absolute against the current folder (no link resolution).
QByteArray FullPathName(const QByteArray& path);

// An absolute path without "." and ".." parts or doubled slashes, as a
// browser resolves a file address (".." of the root is the root; links are not
// followed); a trailing slash goes. A relative path comes back as given.
QByteArray CleanPath(const QByteArray& path);

// Whether the program runs as the superuser.
bool RunningAsSuperuser();

// Whether a connected socket that is waiting for its next request is still
// usable: the peer has neither closed it nor sent anything unasked. Asks the
// socket itself, so that a close the event loop has not yet seen counts too.
bool IdleSocketIsOpen(qintptr descriptor);
