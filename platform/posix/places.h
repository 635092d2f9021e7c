// Places that are not plain files: a dropped URI of another scheme than
// file: ("trash:///x", "recent:///...", "sftp://host/dir", a desktop's
// icon) turned into a local file or folder the way the desktop's own file
// managers do it, through GIO and GVfs.
#pragma once

#include "platform/host.h"

namespace pm::posix {

// How long a drop may wait for its place: a dead mount or a bus that does
// not answer must not hold the drop for long.
constexpr int kPlaceLookupMs = 5000;

// The local path of a place, or "" (the first byte zero) when it has none.
using PlaceFound = KernelService::PlaceFound;

// Looks uri up on a thread of its own and calls done exactly once, on
// another thread, with the local path of the place (a file or folder that
// is there), or with "" when it has none, GIO or a session bus is missing,
// or the answer took longer than kPlaceLookupMs. GIO is loaded on the first
// call. Lookups run one at a time, in the order asked; one that never
// returns (a hung mount) leaves the later ones to time out.
void LookUpPlace(const char *uri, PlaceFound done, void *context);

}  // namespace pm::posix
