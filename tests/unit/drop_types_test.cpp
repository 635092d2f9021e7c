// The drop window's choice among a drag source's types, and the reading of
// the chosen type's data as UTF-8.
#include "fltk/drop_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::fltk {
namespace {

struct ChoiceCase {
    std::vector<std::string_view> offered;
    std::optional<std::string_view> want;  // the type asked for
};

TEST(ChooseDropType, TheBestReadableTypeWhateverTheOrderOfTheOffer) {
    const ChoiceCase cases[] = {
        // The file list wins over any text, first or last.
        {{"text/uri-list", "text/plain"}, "text/uri-list"},
        {{"text/plain", "UTF8_STRING", "STRING", "text/uri-list"}, "text/uri-list"},
        {{"TEXT", "COMPOUND_TEXT", "text/plain;charset=utf-8", "x-special/gnome-copied-files", "text/uri-list"},
         "text/uri-list"},
        // A file manager's copied files come next: they are file URIs.
        {{"UTF8_STRING", "x-special/gnome-copied-files"}, "x-special/gnome-copied-files"},
        // UTF-8 text before Latin-1 text, and labelled before unlabelled.
        {{"STRING", "text/plain", "UTF8_STRING"}, "UTF8_STRING"},
        {{"text/plain", "text/plain;charset=UTF-8"}, "text/plain;charset=UTF-8"},
        {{"text/plain", "STRING"}, "STRING"},
        {{"STRING"}, "STRING"},
        {{"text/plain"}, "text/plain"},
        // Nothing readable: types whose encoding is unknown, images, nothing.
        {{"TEXT", "COMPOUND_TEXT", "image/png", ""}, std::nullopt},
        {{}, std::nullopt},
        // A side pane's bookmark, as GTK file managers and a Qt one drag it:
        // a row of the pane's model, no object (such a drag is refused).
        {{"GTK_TREE_MODEL_ROW"}, std::nullopt},
        {{"application/x-bookmark-row"}, std::nullopt},
        // Names compare exactly.
        {{"TEXT/URI-LIST", "text/uri-list "}, std::nullopt},
    };
    for (const auto &c : cases) {
        std::optional<size_t> i = ChooseDropType(c.offered);
        std::optional<std::string_view> got;
        if (i) got = c.offered.at(*i);
        std::string list;
        for (auto t : c.offered) list += std::string(t) + ", ";
        EXPECT_EQ(got, c.want) << list;
    }
}

TEST(ChooseDropType, ADuplicateOfferGivesTheFirstPlace) {
    EXPECT_EQ(ChooseDropType({"STRING", "text/uri-list", "text/uri-list"}), std::optional<size_t>(1));
}

TEST(DropTextToUtf8, EachTypeIsReadInItsOwnEncoding) {
    struct Case {
        std::string_view type;
        std::string data, want;
    };
    const Case cases[] = {
        // Latin-1: every byte from 0x80 up becomes two.
        {"STRING", "/tmp/caf\xE9", "/tmp/caf\xC3\xA9"},
        {"STRING", "\xFF\x80 a", "\xC3\xBF\xC2\x80 a"},
        // Latin-1 even when the bytes would pass for UTF-8.
        {"STRING", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
        // UTF-8 types stand as they are, invalid bytes too (a name may hold them).
        {"UTF8_STRING", "/tmp/\xC3\xA9t\xC3\xA9", "/tmp/\xC3\xA9t\xC3\xA9"},
        {"text/uri-list", "file:///a\xE9", "file:///a\xE9"},
        {"text/plain;charset=utf-8", "\xE9", "\xE9"},
        // Unlabelled text: UTF-8 when it is valid UTF-8, else Latin-1.
        {"text/plain", "/tmp/\xC3\xA9t\xC3\xA9", "/tmp/\xC3\xA9t\xC3\xA9"},
        {"text/plain", "/tmp/\xE9t\xE9", "/tmp/\xC3\xA9t\xC3\xA9"},
        {"text/plain", "", ""},
    };
    for (const auto &c : cases) {
        std::optional<DropType> type = FindDropType(c.type);
        ASSERT_TRUE(type.has_value()) << c.type;
        EXPECT_EQ(DropTextToUtf8(c.data, type->text), c.want) << c.type << ": " << c.data;
    }
    EXPECT_FALSE(FindDropType("TEXT").has_value());
}

}  // namespace
}  // namespace pm::fltk
