// Shared helpers for the tests: real files in real temporary folders, a
// loopback server scripted byte for byte, and a real nginx.
#pragma once

#include "tests/support/caught_failure.h"
#include "tests/support/file_faults.h"
#include "tests/support/loopback_address.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_io.h"
