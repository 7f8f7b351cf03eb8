#pragma once

#include <QByteArray>

// The one place that calls the operating system directly (files, the user,
// sockets). A port to another system replaces platform.cpp and nothing else.

enum class FileWriteMode {
    // Create or truncate, write, close.
    Plain,
    // For files in folders that other users share: refuse a symbolic link at
    // the path, and hold an exclusive lock while writing so that a file another
    // opener holds is left exactly as it was.
    ExclusiveNoFollow,
};

// Writes bytes as the file's whole content in one write and closes the file
// whether or not the write succeeded. Throws EFCreateError ("Cannot create
// file "<full path>". <reason>") when the file cannot be opened, EWriteError
// ("Stream write error") when not every byte could be written.
void WriteWholeFile(const QByteArray& path, const QByteArray& bytes, FileWriteMode mode);

// The temporary folder, always ending with "/": TMPDIR when it is set and not
// empty, else "/tmp". Read afresh at every call.
QByteArray TempFolderPath();

// path made absolute against the current folder (no link resolution).
QByteArray FullPathName(const QByteArray& path);

// Whether the program runs as the superuser.
bool RunningAsSuperuser();

// Whether a connected socket that is waiting for its next request is still
// usable: the peer has neither closed it nor sent anything unasked. Asks the
// socket itself, so that a close the event loop has not yet seen counts too.
bool IdleSocketIsOpen(qintptr descriptor);
