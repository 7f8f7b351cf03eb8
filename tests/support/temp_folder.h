#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Reads a whole file; a missing file reads as a null array.
QByteArray ReadWholeFile(const QString& path);
// The same by the path's bytes, for a name that is no UTF-8 (a name in the
// locale's own encoding, say), which a QString cannot hold.
QByteArray ReadWholeFileAt(const QByteArray& path);

// Sets an environment variable for the lifetime of the object and restores
// the previous state afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray* value); // value null: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    QByteArray old_;
    bool hadOld_;
};

// Changes the current folder for the lifetime of the object.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const QString& folder);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    QString old_;
};
