#include "bench/raw_peer.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReadRequestHead(int fd) {
    char head[4096];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
        if (::memmem(head, got, "\r\n\r\n", 4))
            return true;
    }
    return false;
}
