// The resource compiler: what it makes of small definitions, and the
// message naming the file and line for each kind of fault.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pmrc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Include files served from memory, by the path the compiler asks for.
pmrc::FileReader Files(std::map<std::string, std::string> files) {
    return [files](const std::string &path) -> std::optional<std::string> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

const char kIds[] =
    "// ids\n"
    "#pragma once\n"
    "#define IDS_A 1\n"
    "#define IDS_B   0x10 // bundle 2\n"
    "#define NOT_AN_ID \"text\"\n";

bool CompileText(const std::string &text, std::vector<pmrc::Resource> *out, std::string *error) {
    return pmrc::Compile(text, "dir/defs.rc", Files({{"dir/ids.h", kIds}}), out, error);
}

std::string IconRows(int rows, const std::string &row = std::string(32, '0')) {
    std::string s;
    for (int i = 0; i < rows; ++i) s += "  " + row + "\n";
    return s;
}

TEST(Pmrc, CompilesStringsIntoBundlesByName) {
    std::vector<pmrc::Resource> res;
    std::string error;
    ASSERT_TRUE(CompileText("# comment\r\n"
                            "include \"ids.h\"\r\n"
                            "\n"
                            "string IDS_A \"q\\\"b\\\\c\\x41\"  # trailing comment\n"
                            "string IDS_B \"#x\"\n"
                            "string 31 \"\"\n"
                            "string 65535 \"end\"\n",
                            &res, &error))
        << error;
    ASSERT_EQ(res.size(), 3u);
    for (const auto &r : res) EXPECT_EQ(r.type, pmrc::kTypeString);

    // Bundle 1: id 1 holds q"b\cA (6 characters, length byte 7).
    Bytes b1 = {0xB5, 0x01, 1, 0, 7, 'q', '"', 'b', '\\', 'c', 'A', 0};
    for (int i = 0; i < 14; ++i) b1.insert(b1.end(), {1, 0});
    EXPECT_EQ(res[0].id, 1u);
    EXPECT_EQ(res[0].bytes, b1);

    // Bundle 2: id 16 is its first entry, id 31 (an empty text) its last.
    Bytes b2 = {0xB5, 0x01, 3, '#', 'x', 0};
    for (int i = 0; i < 15; ++i) b2.insert(b2.end(), {1, 0});
    EXPECT_EQ(res[1].id, 2u);
    EXPECT_EQ(res[1].bytes, b2);

    // The last id there can be lands in bundle 4096, entry 15.
    EXPECT_EQ(res[2].id, 4096u);
    ASSERT_EQ(res[2].bytes.size(), 2u + 15 * 2 + 5);
    EXPECT_EQ(Bytes(res[2].bytes.end() - 5, res[2].bytes.end()), (Bytes{4, 'e', 'n', 'd', 0}));
}

TEST(Pmrc, CompilesTheIconTopRowLastAndLeftPelHigh) {
    std::vector<pmrc::Resource> res;
    std::string error;
    const std::string top = "1b" + std::string(30, 'a');
    const std::string bottom = std::string(31, 'F') + "e";
    ASSERT_TRUE(CompileText("include \"ids.h\"\nicon IDS_A\n  " + top + "\n" + IconRows(30, std::string(32, '5')) +
                                "# a comment inside\n  " + bottom + "\nend\nstring 0 \"z\"\n",
                            &res, &error))
        << error;
    ASSERT_EQ(res.size(), 2u);
    // The pointer comes first in the table, then the bundle.
    EXPECT_EQ(res[0].type, pmrc::kTypePointer);
    EXPECT_EQ(res[0].id, 1u);
    EXPECT_EQ(res[1].type, pmrc::kTypeString);
    const Bytes &icon = res[0].bytes;
    ASSERT_EQ(icon.size(), 874u);
    // Stored first: the bottom row, FF ... FE.
    EXPECT_EQ(icon[362], 0xFF);
    EXPECT_EQ(icon[362 + 15], 0xFE);
    EXPECT_EQ(icon[362 + 16], 0x55);
    // Stored last: the top row, 1B AA ... AA.
    EXPECT_EQ(icon[362 + 31 * 16], 0x1B);
    EXPECT_EQ(icon[362 + 31 * 16 + 1], 0xAA);
    EXPECT_EQ(icon[873], 0xAA);
}

TEST(Pmrc, AnEmptyDefinitionGivesAnEmptyTable) {
    std::vector<pmrc::Resource> res = {pmrc::Resource{1, 1, {}}};
    std::string error;
    ASSERT_TRUE(CompileText("# nothing\n", &res, &error));
    EXPECT_TRUE(res.empty());
    const std::string cpp = pmrc::EmitCpp(res, "defs.rc");
    EXPECT_NE(cpp.find("kProgramResourceCount = 0;"), std::string::npos);
    EXPECT_NE(cpp.find("{0, 0, nullptr, 0}"), std::string::npos);
}

struct BadCase {
    std::string text;
    std::string where;    // "FILE:LINE"
    std::string message;  // a part of the message
};

TEST(Pmrc, MalformedDefinitionsNameTheFileAndLine) {
    const std::string inc = "include \"ids.h\"\n";
    const std::string icon32 = IconRows(32);
    const BadCase cases[] = {
        {"frob 1\n", "dir/defs.rc:1", "unknown statement 'frob'"},
        {inc + "string IDS_NOPE \"x\"\n", "dir/defs.rc:2", "unknown id name 'IDS_NOPE'"},
        {"string IDS_A \"x\"\n", "dir/defs.rc:1", "unknown id name 'IDS_A'"},  // no include
        {"string 70000 \"x\"\n", "dir/defs.rc:1", "above 65535"},
        {"string 1x \"x\"\n", "dir/defs.rc:1", "bad id '1x'"},
        {"string\n", "dir/defs.rc:1", "missing id"},
        {"\nstring 1 x\n", "dir/defs.rc:2", "double quotes"},
        {"string 1 \"abc\n", "dir/defs.rc:1", "no closing double quote"},
        {"string 1 \"abc\\\"\n", "dir/defs.rc:1", "no closing double quote"},
        {"string 1 \"a\\qb\"\n", "dir/defs.rc:1", "bad escape"},
        {"string 1 \"a\\x4\"\n", "dir/defs.rc:1", "bad escape"},
        {"string 1 \"a\\x00\"\n", "dir/defs.rc:1", "zero character"},
        {"string 1 \"tab\there\"\n", "dir/defs.rc:1", "not printable ASCII"},
        {"string 1 \"caf\xc3\xa9\"\n", "dir/defs.rc:1", "not printable ASCII"},
        {"string 1 \"x\" junk\n", "dir/defs.rc:1", "unexpected text"},
        {"string 1 \"" + std::string(255, 'a') + "\"\n", "dir/defs.rc:1", "255 characters long"},
        {"string 1 \"a\"\nstring 1 \"b\"\n", "dir/defs.rc:2", "string id 1 is defined twice"},
        {"include ids.h\n", "dir/defs.rc:1", "double quotes"},
        {"include \"none.h\"\n", "dir/defs.rc:1", "cannot read include file 'dir/none.h'"},
        {"icon 1\n" + IconRows(2) + "  " + std::string(31, '0') + "\n", "dir/defs.rc:4", "31 characters"},
        {"icon 1\n" + IconRows(5) + "  " + std::string(32, '0') + "0\n", "dir/defs.rc:7", "33 characters"},
        {"icon 1\n  000G" + std::string(28, '0') + "\n", "dir/defs.rc:2", "column 4: 'G'"},
        {"icon 1\n" + IconRows(31) + "end\n", "dir/defs.rc:33", "icon has 31 rows"},
        {"icon 1\n" + IconRows(33) + "end\n", "dir/defs.rc:34", "more than 32 rows"},
        {"\n\nicon 1\n" + icon32, "dir/defs.rc:3", "no 'end'"},
        {"icon 1\n" + icon32 + "end\nicon 1\n", "dir/defs.rc:35", "icon id 1 is defined twice"},
        {"icon 1 2\n", "dir/defs.rc:1", "unexpected text after the icon's id"},
        {"end\n", "dir/defs.rc:1", "unknown statement 'end'"},
    };
    for (const auto &c : cases) {
        std::vector<pmrc::Resource> res = {pmrc::Resource{9, 9, {}}};
        std::string error;
        EXPECT_FALSE(CompileText(c.text, &res, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.where + ": error: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A failed compile leaves the caller's table alone.
        EXPECT_EQ(res.size(), 1u);
    }
}

TEST(Pmrc, AConflictingDefineIsReportedInTheHeader) {
    std::vector<pmrc::Resource> res;
    std::string error;
    EXPECT_FALSE(pmrc::Compile("include \"a.h\"\n", "defs.rc",
                               Files({{"a.h", "#define X 1\n\n#define X 2\n"}}), &res, &error));
    EXPECT_EQ(error.rfind("a.h:3: error: ", 0), 0u) << error;
    // The same value again is no conflict.
    EXPECT_TRUE(pmrc::Compile("include \"a.h\"\nstring X \"x\"\n", "defs.rc",
                              Files({{"a.h", "#define X 1\n#define X 1\n"}}), &res, &error))
        << error;
}

}  // namespace
