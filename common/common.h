// The pieces every part of indexcheck shares.
//
// Text is 8-bit bytes throughout (QByteArray): what the user types is in the
// locale's encoding, what the search service sends stays in its UTF-8, and
// nothing converts between them. The line list is the one text container the
// window's boxes are built on; failures are the Exception family below; every
// call into the operating system (files, the user, sockets) lives in platform.
#pragma once

#include "common/exceptions.h"
#include "common/index_verdict.h"
#include "common/line_list.h"
#include "common/platform.h"
#include "common/search_address.h"
