// The reader of dropped text: the desktop's text/uri-list, or plain text
// that names one absolute path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// Returns one entry per dropped object, in the order of the drop: the
// object's absolute local path, or an empty string when the object names no
// local file.
//
// A text whose one line (a final line break aside) starts with '/' is that
// path, taken as it stands. Any other text is read as a text/uri-list: lines
// end at CRLF or LF, empty lines and lines starting with '#' are skipped, and
// every other line is one object. A line names a local file when it starts
// with "file://" followed by nothing, "localhost" or hostName (letter case
// aside) and then a path starting with '/'; the path is percent-decoded
// once. An escape that is not '%' and two hex digits, an escaped zero byte
// or slash (%00, %2F), any zero byte, another host or another scheme make
// the line name no local file.
//
// Reading stops after maxObjects objects, so a huge drop costs no more than
// the objects that are kept.
std::vector<std::string> ReadDroppedPaths(std::string_view data, std::string_view hostName,
                                          size_t maxObjects = SIZE_MAX);

// The same with this machine's host name.
std::vector<std::string> ReadDroppedPaths(std::string_view data, size_t maxObjects = SIZE_MAX);

// This machine's host name, or "" when it cannot be had.
std::string LocalHostName();

}  // namespace pm
