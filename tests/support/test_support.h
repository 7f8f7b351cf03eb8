// Shared helpers for the tests: real files in real temporary folders, and a
// loopback server scripted byte for byte.
#pragma once

#include "tests/support/file_lock.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"
