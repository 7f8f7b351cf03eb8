#pragma once

#include <QString>

#include <sys/resource.h>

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

// Lowers the process's file-size limit (RLIMIT_FSIZE) for the object's
// lifetime, so that a write past it fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Held() const { return held_; }
    void Lift();

private:
    rlimit old_{};
    bool held_ = false;
};
