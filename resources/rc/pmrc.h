// Pathmoor's resource compiler: reads the resource definition (strings and
// the icon drawn as text) and produces the compiled resources, byte for byte
// in the platform's form, and a C++ source that embeds them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pmrc {

// Resource types, as the platform numbers them.
constexpr uint32_t kTypePointer = 1;
constexpr uint32_t kTypeString = 5;

struct Resource {
    uint32_t type;
    uint32_t id;
    std::vector<uint8_t> bytes;
};

// Reads a file named by an include line, relative to the definition; gives
// nothing when the file cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string &path)>;

// Compiles a definition. fileName names it in messages ("FILE:LINE: ...")
// and anchors relative includes. On success fills out, sorted by type and
// id; on failure returns false and sets error to one message naming the
// file and line.
bool Compile(const std::string &text, const std::string &fileName, const FileReader &readFile,
             std::vector<Resource> *out, std::string *error);

// Reads a file whole; the default FileReader.
std::optional<std::string> ReadWholeFile(const std::string &path);

// The C++ source that defines pm::kProgramResources and
// pm::kProgramResourceCount for these resources.
std::string EmitCpp(const std::vector<Resource> &resources, const std::string &sourceName);

// Builds one string bundle: code page 437, then 16 entries for the ids
// 16 * (name - 1) onwards; strings maps an entry's index (0 to 15) to its
// text, which must be at most 254 characters.
std::vector<uint8_t> BuildStringBundle(const std::vector<std::optional<std::string>> &strings);

// Builds the 874-byte colour icon from 32 rows of 32 colour indexes (0 to
// 15), top row first.
std::vector<uint8_t> BuildColorIcon(const std::vector<std::vector<uint8_t>> &pels);

}  // namespace pmrc
