// Which of a drag source's types the drop window asks for, and how the data
// of that type becomes UTF-8 text. Pure, kept apart from Xlib so that it can
// be tested without a display; drop_protocol.cpp applies it to each drag.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::fltk {

// How the data of a readable type is written.
enum class DropText {
    kUtf8,          // UTF-8 as it stands
    kLatin1,        // ISO 8859-1, each byte one character
    kUtf8OrLatin1,  // UTF-8 when the data is valid UTF-8, else ISO 8859-1
};

struct DropType {
    std::string_view name;  // the type's atom name
    DropText text;
};

// The types the drop window reads, best first: the file list
// (text/uri-list), a file manager's copied files (their first line, "copy"
// or "cut", is skipped by the reader of dropped text), then text in UTF-8,
// then Latin-1 text. TEXT and COMPOUND_TEXT (whose encoding the answer
// chooses) and every other type are never asked for.
inline constexpr DropType kDropTypes[] = {
    {"text/uri-list", DropText::kUtf8},
    {"x-special/gnome-copied-files", DropText::kUtf8},
    {"UTF8_STRING", DropText::kUtf8},
    {"text/plain;charset=utf-8", DropText::kUtf8},
    {"text/plain;charset=UTF-8", DropText::kUtf8},
    {"STRING", DropText::kLatin1},
    // No charset: strictly ASCII, in practice UTF-8 from most toolkits and
    // Latin-1 from old ones.
    {"text/plain", DropText::kUtf8OrLatin1},
};

// The readable type's entry, or nullopt for a type that is not read.
std::optional<DropType> FindDropType(std::string_view name);

// The index in offered (the source's types by name, in its order) of the
// best readable type, whatever the order of the offer; nullopt when none is
// readable.
std::optional<size_t> ChooseDropType(const std::vector<std::string_view> &offered);

// The dropped data as UTF-8 text; Latin-1 data is converted to the
// locale's codeset instead when that is a single-byte one that holds it
// (a Latin-1 locale keeps its bytes), since names are bytes in it.
std::string DropTextToUtf8(std::string_view data, DropText text);

}  // namespace pm::fltk
