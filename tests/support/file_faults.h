#pragma once

#include <QString>

#include <sys/resource.h>
#include <sys/types.h>

// Holds an exclusive lock on a file, as another program writing it would,
// until Release() or the end of the object. The file is created when missing.
// Programs lock in one of two ways that do not see each other: flock, or a
// record lock (lockf, fcntl) over the whole file; a reader's record lock is
// shared.
class FileLock {
public:
    enum class Kind { Flock, Record, SharedRecord };
    explicit FileLock(const QString& path, Kind kind = Kind::Flock);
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

// Lowers the process's limit on open descriptors (RLIMIT_NOFILE) for the
// object's lifetime so that exactly `more` further descriptors can be opened,
// as in a process that has nearly run out of them.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int more);
    ~DescriptorLimit() { Lift(); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool Held() const { return held_; }
    void Lift();

private:
    rlimit old_{};
    bool held_ = false;
};

// A descriptor opened on a file by another process, running as the given user
// (becoming another user needs the superuser): the file as someone else holds
// it open. The file is opened for reading when the object is made, and read
// through that same descriptor, from its start, whenever asked.
class ReaderProcess {
public:
    ReaderProcess(const QString& path, uid_t user);
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // Whether the process could open the file.
    bool Opened() const { return opened_; }
    // What the descriptor reads now; a null array when the process is gone.
    QByteArray ReadNow();

private:
    pid_t pid_ = -1;
    int channel_ = -1; // a socket to the child, both ways
    bool opened_ = false;
};
