#include "tests/support/loopback_address.h"

SearchAddress LoopbackSearchAddress(quint16 port) {
    return SearchAddress{"http", "127.0.0.1", port, "/yandsearch"};
}
