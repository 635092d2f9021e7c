// The reader of dropped text: the desktop's text/uri-list (also as a file
// manager's copied files), or plain text that names one absolute path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// Returns one entry per dropped object, in the order of the drop: the
// object's absolute local path; for an object on another machine, its
// network name "//host/path" (two slashes, then the host as written), which
// the drag manager notes so that the kernel refuses it as a path on another
// machine and never reads it as a local one; for a place of another scheme
// (IsPlaceUri: "trash:///x", "sftp://host/dir"), the URI as it was written,
// which may still have a local folder (the desktop's GIO knows); or an
// empty string when the object names no file.
//
// A first line "copy" or "cut" (a file manager's copied files) is skipped.
// Text whose first line that is not empty starts with '/' is plain text:
// that line, taken as it stands, is the one object. Any other text is read
// as a text/uri-list: lines end at CRLF or LF, empty lines and lines
// starting with '#' are skipped, and every other line is one object.
//
// A line names a file when it is a file URI (RFC 8089): "file:" and then
// either a path starting with '/' ("file:/path") or "//", a host and such a
// path. A literal '?' or '#' ends the path (a query or a fragment follows);
// the path is percent-decoded once. An empty host, "localhost" and hostName
// (letter case aside) are this machine; any other host is another
// machine's. An escape that is not '%' and two hex digits, an escaped zero
// byte or slash (%00, %2F), any zero byte or no path make a file URI name no
// file; a line of another scheme is a place when IsPlaceUri says so, else it
// names no file.
//
// Reading stops after maxObjects objects, so a huge drop costs no more than
// the objects that are kept.
std::vector<std::string> ReadDroppedPaths(std::string_view data, std::string_view hostName,
                                          size_t maxObjects = SIZE_MAX);

// The same with this machine's host name.
std::vector<std::string> ReadDroppedPaths(std::string_view data, size_t maxObjects = SIZE_MAX);

// Whether text is a URI of a place that is not a file URI: a scheme
// (RFC 3986), ':' and '/', no space, control character or zero byte. Such
// text never starts with '/', so it is never taken for a path.
bool IsPlaceUri(std::string_view text);

// This machine's host name, or "" when it cannot be had.
std::string LocalHostName();

}  // namespace pm
