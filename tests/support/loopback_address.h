#pragma once

#include "common/search_address.h"

// The search service's address on a loopback stand-in at the given port.
SearchAddress LoopbackSearchAddress(quint16 port);
