#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

struct EscapeCase {
    const char *in;
    const char *out;
};

TEST(EscapeForTerminal, ControlsAndBadBytesBecomeVisibleEscapes) {
    const EscapeCase cases[] = {
        {"plain /home/a b", "plain /home/a b"},
        {"line\nbreak\rtab\t", "line\\nbreak\\rtab\\t"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"back\\slash", "back\\\\slash"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},             // valid UTF-8 stays
        {"bad\xff\xfe", "bad\\xff\\xfe"},            // not UTF-8
        {"csi\xc2\x9b", "csi\\u009b"},               // C1 control in UTF-8
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},  // overlong slash
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
    };
    for (const auto &c : cases) EXPECT_EQ(pm::EscapeForTerminal(c.in), c.out) << c.in;
}

TEST(LossyUtf8, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(pm::LossyUtf8("ok \xc3\xa9"), "ok \xc3\xa9");
    EXPECT_EQ(pm::LossyUtf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(pm::LossyUtf8("\xe2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(pm::LossyUtf8(std::string_view("nul\0in", 6)), std::string("nul\0in", 6));
}

}  // namespace
