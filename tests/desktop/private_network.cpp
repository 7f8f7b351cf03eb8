/*
 * Detaches the calling process from the machine's network and mounts, then brings up loopback and
 * lays a private hosts file over /etc/hosts. The steps run in a fixed order, and the first that
 * fails ends the sequence with its name and the system's reason; steps already done are not
 * undone.
 */
#include "tests/desktop/private_network.h"

#include "common/search_address.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads errno, so it must run before another call can change it.
QByteArray Because(const char* step) {
    return QByteArray(step) + ": " + std::strerror(errno);
}

bool WriteTo(const char* path, const QByteArray& text) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

QByteArray EnterPrivateNetwork(const QByteArray& hostsFile) {
    // Read before unshare: in a new user namespace the ids show as the overflow id until mapped.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // A user who is not the superuser gets the namespaces inside one of its
    // own, where it counts as root.
    const int flags = CLONE_NEWNET | CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER);
    if (::unshare(flags) != 0)
        return Because("a private network namespace (unshare)");
    // The kernel refuses an unprivileged gid_map until setgroups is denied. For uid 1000 the map
    // reads "0 1000 1": root inside is 1000 outside, for one id.
    if (uid != 0 && !(WriteTo("/proc/self/setgroups", "deny") &&
                      WriteTo("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
                      WriteTo("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")))
        return Because("the user map of the namespace");
    // Without this, a shared root mount could pass the later bind mount on to the host.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Because("a private mount namespace");

    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return Because("a socket in the namespace");
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the flags first so that setting IFF_UP keeps the others.
    const bool up = ::ioctl(probe, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP, ::ioctl(probe, SIOCSIFFLAGS, &loopback) == 0);
    ::close(probe);
    if (!up)
        return Because("the loopback interface up");

    if (!WriteTo(hostsFile.constData(),
                 "127.0.0.1 localhost " + kYandexSearch.host + "\n::1 localhost\n"))
        return Because("the private hosts file");
    if (::mount(hostsFile.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return Because("the private hosts file over /etc/hosts");
    return {};
}
