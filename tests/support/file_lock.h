#pragma once

#include <QString>

// Holds an exclusive lock on a file, as another program writing it would,
// until Release() or the end of the object. The file is created when missing.
class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_;
};
