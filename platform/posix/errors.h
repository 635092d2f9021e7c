// The one mapping from the host's errno values to the platform's return
// codes (doscalls.h). docs/errors.md lists it with what each code means.
#pragma once

#include <span>

#include "platform/doscalls.h"

namespace pm::posix {

struct ErrnoMapping {
    int err;           // the errno value
    APIRET rc;         // the return code it becomes
    const char *name;  // the errno's name, for messages and the docs
};

// Every errno the table knows, in the order docs/errors.md lists them.
std::span<const ErrnoMapping> ErrnoTable();

// The return code for err: NO_ERROR for 0, the table's code for a known
// errno, ERROR_GEN_FAILURE for any other.
APIRET ApiretFromErrno(int err);

}  // namespace pm::posix
