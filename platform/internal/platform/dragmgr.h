// The host side of the drag-and-drop manager. The display host receives a
// drop as text (the desktop's text/uri-list, or plain text naming one
// absolute path), turns it into drag information here and hands the pointer
// to the client window as the first parameter of DM_DROP. The window
// procedure then reads it through the Drg* calls of platform/pmdrag.h and
// releases it with DrgDeleteDraginfoStrHandles and DrgFreeDraginfo.
//
// Only platform code and tests include this header.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/pmdrag.h"

namespace pm {

// Builds drag information with one DRAGITEM per dropped object, in the order
// of the drop. For each object that names a local file or folder,
// hstrContainerName holds its folder with a trailing '/' and hstrSourceName
// its name, so the two joined give the object's path; a folder gives its
// parent and its own name, and "/" gives "/" and "". An object on another
// machine gives "//host/folder/" and its name. A place of another scheme
// (pm::IsPlaceUri) gives an empty container and the URI whole as its source
// name, noted for IsPlaceDropPath; but when it is the first object and
// firstLocalPath (an absolute path) is given, the first object is that
// path: the place's local folder or file, found by the caller. An object
// that names no file (a bad escape, text that is no absolute path, a name
// of CCHMAXPATH bytes or more) gives an item whose two names are both empty.
//
// Returns null when the data holds no object at all (empty text, only
// comment lines) or when memory runs out. The caller owns the result: it is
// released by DrgFreeDraginfo (which also drops any string handle of it that
// DrgDeleteDraginfoStrHandles has not).
PDRAGINFO CreateDropDraginfo(std::string_view data, std::string_view firstLocalPath = {});

// Whether the drop's first object is a place of another scheme than file:
// (pm::IsPlaceUri) short enough to be a name (under CCHMAXPATH bytes); its
// URI is then copied into uri (cb bytes, terminated), else uri is made
// empty. Such a drop's first object is looked up before it is delivered.
bool FirstDroppedPlace(std::string_view data, char *uri, size_t cb);

// Whether path is the name of a place that a drop named and that had no
// local folder (a URI, as CreateDropDraginfo gave it, or that less one
// trailing '/'). Only drops make such names: the same text given by a
// caller is a relative local path. The last few such names are kept.
bool IsPlaceDropPath(std::string_view path);

// Whether path is the joined name of an object that a drop named on another
// machine ("//host/path", from a file URI of another host or a UNC-style
// "file:////host/path"). Only drops make such names: a path that a caller
// gives with two leading slashes is this machine's, as POSIX reads it. The
// last few such names are kept.
bool IsRemoteDropPath(std::string_view path);

// Makes a string handle holding a copy of text; NULLHANDLE when memory runs
// out. Handles are numbers checked against a table, never pointers, and a
// deleted handle is never given out again.
HSTR CreateStrHandle(std::string_view text);
// Deletes one string handle; FALSE when it is not live.
BOOL DeleteStrHandle(HSTR hstr);

// How many drag informations and string handles are live: for tests that
// check a drop leaves nothing behind.
size_t LiveDraginfoCount();
size_t LiveStrHandleCount();

}  // namespace pm
