// The program's compiled resources, checked byte for byte against the
// platform's resource form as written out here by hand, and the readers
// behind WinLoadString and the frame icon.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pmwin.h"
#include "platform/resource.h"
#include "resources/ids.h"

namespace {

using Bytes = std::vector<unsigned char>;

static_assert(IDS_TITLE == 1 && IDS_LINE1 == 101 && IDS_LINE2 == 102 && IDS_LINE3 == 103 && ID_FRAME == 1);

Bytes Resource(ULONG type, ULONG id) {
    pm::ResourceBytes r = pm::FindProgramResource(type, id);
    return r.data ? Bytes(r.data, r.data + r.size) : Bytes();
}

void AppendEmpty(Bytes &b, int count) {
    for (int i = 0; i < count; ++i) {
        b.push_back(1);
        b.push_back(0);
    }
}

void AppendEntry(Bytes &b, unsigned char lengthByte, const std::string &text) {
    b.push_back(lengthByte);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

uint32_t Le32(const Bytes &b, size_t off) { return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t(b[off + 3]) << 24; }
uint16_t Le16(const Bytes &b, size_t off) { return static_cast<uint16_t>(b[off] | b[off + 1] << 8); }

TEST(CompiledResources, TheProgramHasTwoBundlesAndOneIconAndNothingElse) {
    EXPECT_EQ(pm::kProgramResourceCount, 3u);
    EXPECT_FALSE(Resource(RT_STRING, 1).empty());
    EXPECT_FALSE(Resource(RT_STRING, 7).empty());
    EXPECT_FALSE(Resource(RT_POINTER, 1).empty());
    for (ULONG name : {0u, 2u, 6u, 8u, 65u}) EXPECT_TRUE(Resource(RT_STRING, name).empty()) << name;
    EXPECT_TRUE(Resource(RT_POINTER, 2).empty());
    EXPECT_TRUE(Resource(2, 1).empty());
}

TEST(CompiledResources, BundleOneHoldsTheTitleAmongFifteenEmptyEntries) {
    // Code page 437, an empty entry for id 0, "Pathmoor" (8 characters, so
    // length byte 9) for id 1, and 14 empty entries for ids 2 to 15.
    Bytes expected = {0xB5, 0x01, 0x01, 0x00, 0x09, 'P', 'a', 't', 'h', 'm', 'o', 'o', 'r', 0x00};
    AppendEmpty(expected, 14);
    EXPECT_EQ(expected.size(), 42u);
    EXPECT_EQ(Resource(RT_STRING, 1), expected);
}

TEST(CompiledResources, BundleSevenHoldsTheThreeLinesIn116Bytes) {
    Bytes expected = {0xB5, 0x01};
    AppendEmpty(expected, 5);  // ids 96 to 100
    AppendEntry(expected, 30, "Drop a file or folder here to");
    AppendEntry(expected, 27, "open a command window with");
    AppendEntry(expected, 28, "matching current directory.");
    AppendEmpty(expected, 8);  // ids 104 to 111
    const Bytes actual = Resource(RT_STRING, 7);
    EXPECT_EQ(actual.size(), 116u);
    EXPECT_EQ(actual, expected);
    // The length bytes sit where the entry walk puts them.
    ASSERT_EQ(actual.size(), 116u);
    EXPECT_EQ(actual[12], 30);
    EXPECT_EQ(actual[43], 27);
    EXPECT_EQ(actual[71], 28);
}

// The 16 colour-table entries as blue, green, red bytes.
const unsigned char kPlatformPalette[48] = {
    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x80, 0x00,  // 0-3
    0x00, 0x00, 0x80, 0x80, 0x00, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80,  // 4-7
    0xCC, 0xCC, 0xCC, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00,  // 8-11
    0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 12-15
};

// The icon's pels as the definition draws them, read here without the
// resource compiler: the 32 rows after "icon ID_FRAME", top row first.
std::vector<std::vector<int>> DefinitionPels() {
    std::ifstream f(PATHMOOR_RC_DEFINITION);
    std::vector<std::vector<int>> rows;
    std::string line;
    bool inIcon = false;
    while (std::getline(f, line)) {
        std::string s = line.substr(line.find_first_not_of(" \t") == std::string::npos ? line.size()
                                                                                       : line.find_first_not_of(" \t"));
        if (s.rfind("icon ID_FRAME", 0) == 0) {
            inIcon = true;
            continue;
        }
        if (!inIcon || s.empty() || s[0] == '#') continue;
        if (s == "end") break;
        std::vector<int> row;
        for (char c : s.substr(0, 32)) row.push_back(std::stoi(std::string(1, c), nullptr, 16));
        rows.push_back(row);
    }
    return rows;
}

TEST(CompiledResources, IconHasTheColourIconFormIn874Bytes) {
    const Bytes icon = Resource(RT_POINTER, 1);
    ASSERT_EQ(icon.size(), 874u);

    struct Header {
        size_t at;
        uint32_t offBits;
        uint16_t cy;
        uint16_t bits;
    };
    for (Header h : {Header{0, 106, 64, 1}, Header{32, 362, 32, 4}}) {
        SCOPED_TRACE(h.at);
        EXPECT_EQ(icon[h.at], 'C');
        EXPECT_EQ(icon[h.at + 1], 'I');
        EXPECT_EQ(Le32(icon, h.at + 2), 26u);   // cbSize
        EXPECT_EQ(Le16(icon, h.at + 6), 16);    // xHotspot
        EXPECT_EQ(Le16(icon, h.at + 8), 16);    // yHotspot
        EXPECT_EQ(Le32(icon, h.at + 10), h.offBits);
        EXPECT_EQ(Le32(icon, h.at + 14), 12u);  // cbFix
        EXPECT_EQ(Le16(icon, h.at + 18), 32);   // cx
        EXPECT_EQ(Le16(icon, h.at + 20), h.cy);
        EXPECT_EQ(Le16(icon, h.at + 22), 1);    // cPlanes
        EXPECT_EQ(Le16(icon, h.at + 24), h.bits);
    }
    EXPECT_EQ(Bytes(icon.begin() + 26, icon.begin() + 32), (Bytes{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(Bytes(icon.begin() + 58, icon.begin() + 106), Bytes(kPlatformPalette, kPlatformPalette + 48));
    EXPECT_EQ(Bytes(icon.begin() + 106, icon.begin() + 362), Bytes(256, 0));

    // The image: bottom row first, 16 bytes a row, the left pel of each
    // pair in the high half.
    const auto pels = DefinitionPels();
    ASSERT_EQ(pels.size(), 32u);
    Bytes image;
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; x += 2) image.push_back(static_cast<unsigned char>(pels[y][x] << 4 | pels[y][x + 1]));
    EXPECT_EQ(Bytes(icon.begin() + 362, icon.end()), image);
}

TEST(Icon, DecodedIconMatchesTheDefinitionPelForPel) {
    pm::IconImage img;
    ASSERT_TRUE(pm::LoadProgramIcon(ID_FRAME, &img));
    ASSERT_EQ(img.width, 32);
    ASSERT_EQ(img.height, 32);
    ASSERT_EQ(img.rgba.size(), 32u * 32u * 4u);
    const auto pels = DefinitionPels();
    ASSERT_EQ(pels.size(), 32u);
    for (int y = 0; y < 32; ++y) {
        ASSERT_EQ(pels[y].size(), 32u);
        for (int x = 0; x < 32; ++x) {
            const unsigned char *bgr = &kPlatformPalette[3 * pels[y][x]];
            const unsigned char *px = &img.rgba[(y * 32 + x) * 4];
            ASSERT_EQ(px[0], bgr[2]) << x << "," << y;
            ASSERT_EQ(px[1], bgr[1]) << x << "," << y;
            ASSERT_EQ(px[2], bgr[0]) << x << "," << y;
            ASSERT_EQ(px[3], 255) << x << "," << y;
        }
    }
}

TEST(Icon, PictureHasItsDescribedParts) {
    // Magenta inside the border, a white border line and a dark grey one,
    // and in the lower two thirds black, white, dark blue, dark magenta and
    // blue pels of the small window.
    const auto pels = DefinitionPels();
    ASSERT_EQ(pels.size(), 32u);
    int count[16] = {};
    int lowerCount[16] = {};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ++count[pels[y][x]];
            if (y >= 10) ++lowerCount[pels[y][x]];
        }
    EXPECT_GT(count[13], 200);  // magenta square
    EXPECT_EQ(pels[16][0], 7);  // etched border: dark grey outside
    EXPECT_EQ(pels[16][1], 15);  // and white inside
    for (int c : {0, 1, 5, 9, 15}) EXPECT_GT(lowerCount[c], 0) << c;
    for (int c : {1, 5, 9}) EXPECT_EQ(count[c], lowerCount[c]) << c;  // only in the window
}

// Copies a blob into a buffer of exactly its size, so that a read past its
// end is caught by the address sanitizer.
Bytes Exact(const Bytes &b) { return Bytes(b.begin(), b.end()); }

TEST(Icon, MalformedBlobsAreRefused) {
    const Bytes good = Resource(RT_POINTER, 1);
    ASSERT_EQ(good.size(), 874u);
    struct Mutation {
        const char *what;
        size_t at;
        std::vector<unsigned char> bytes;
    };
    const Mutation cases[] = {
        {"mask type", 0, {'B', 'M'}},
        {"mask cbSize", 2, {27}},
        {"mask xHotspot", 6, {32}},
        {"mask yHotspot negative", 8, {0xFF, 0xFF}},
        {"mask offBits past end", 10, {0x6B, 0x03}},
        {"mask offBits inside headers", 10, {0x20, 0x00}},
        {"mask offBits huge", 10, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"mask cbFix", 14, {40}},
        {"mask cx", 18, {16}},
        {"mask cy", 20, {32}},
        {"mask planes", 22, {2}},
        {"mask bit count", 24, {4}},
        {"image type", 32, {'C', 'P'}},
        {"image cbSize", 34, {0}},
        {"image offBits one past", 42, {0x6B, 0x01}},
        {"image offBits huge", 42, {0xF0, 0xFF, 0xFF, 0xFF}},
        {"image cbFix", 46, {12, 0, 0, 1}},
        {"image cx", 50, {33}},
        {"image cy", 52, {64}},
        {"image planes", 54, {0}},
        {"image bit count", 56, {8}},
    };
    for (const auto &m : cases) {
        Bytes bad = good;
        std::copy(m.bytes.begin(), m.bytes.end(), bad.begin() + static_cast<long>(m.at));
        pm::IconImage out;
        out.width = 7;
        EXPECT_FALSE(pm::DecodeIcon(bad.data(), bad.size(), &out)) << m.what;
        EXPECT_EQ(out.width, 7) << m.what;
        EXPECT_TRUE(out.rgba.empty()) << m.what;
    }
    // Every blob cut short is refused, and none is read past its end.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        pm::IconImage out;
        EXPECT_FALSE(pm::DecodeIcon(cut.data(), cut.size(), &out)) << n;
    }
    pm::IconImage out;
    EXPECT_FALSE(pm::DecodeIcon(nullptr, 874, &out));
    EXPECT_FALSE(pm::DecodeIcon(good.data(), good.size(), nullptr));
}

TEST(Icon, BitsMayLieAnywhereAfterTheHeadersAndAndMaskMakesPelsClear) {
    const Bytes good = Resource(RT_POINTER, 1);
    ASSERT_EQ(good.size(), 874u);
    pm::IconImage ref;
    ASSERT_TRUE(pm::DecodeIcon(good.data(), good.size(), &ref));

    // Image bits first, then the mask, with a gap: offsets are honoured.
    Bytes moved(good.begin(), good.begin() + 106);
    moved.insert(moved.end(), 10, 0xEE);
    moved.insert(moved.end(), good.begin() + 362, good.end());  // image at 116
    moved.insert(moved.end(), good.begin() + 106, good.begin() + 362);  // mask at 628
    moved[10] = 628 & 0xFF;
    moved[11] = 628 >> 8;
    moved[42] = 116;
    moved[43] = 0;
    pm::IconImage img;
    ASSERT_TRUE(pm::DecodeIcon(moved.data(), moved.size(), &img));
    EXPECT_EQ(img.rgba, ref.rgba);

    // The AND half is the second 32 rows stored; its last row is the top of
    // the picture, so its first bit is the top left pel.
    Bytes masked = good;
    masked[106 + 63 * 4] = 0x80;
    // An XOR bit alone changes nothing.
    masked[106 + 0] = 0xFF;
    ASSERT_TRUE(pm::DecodeIcon(masked.data(), masked.size(), &img));
    EXPECT_EQ(img.rgba[3], 0);
    EXPECT_EQ(img.rgba[4 + 3], 255);
    for (size_t i = 4; i < img.rgba.size(); ++i) ASSERT_EQ(img.rgba[i], ref.rgba[i]) << i;
}

TEST(Icon, NearestNeighbourScaling) {
    pm::IconImage img;
    ASSERT_TRUE(pm::LoadProgramIcon(ID_FRAME, &img));
    const auto pel = [](const pm::IconImage &im, int x, int y) {
        return Bytes(&im.rgba[(y * im.width + x) * 4], &im.rgba[(y * im.width + x) * 4 + 4]);
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        pm::IconImage s = pm::ScaleIconNearest(img, size);
        ASSERT_EQ(s.width, size);
        ASSERT_EQ(s.height, size);
        ASSERT_EQ(s.rgba.size(), size_t(size) * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(pel(s, x, y), pel(img, x * 32 / size, y * 32 / size)) << size << ":" << x << "," << y;
    }
    // At 48 pels, pels 0 and 1 come from source pel 0, pel 2 from source 1.
    pm::IconImage s48 = pm::ScaleIconNearest(img, 48);
    EXPECT_EQ(pel(s48, 2, 0), pel(img, 1, 0));
    EXPECT_EQ(pm::ScaleIconNearest(img, 0).rgba.size(), 0u);
    EXPECT_EQ(pm::ScaleIconNearest(pm::IconImage{}, 32).rgba.size(), 0u);
}

TEST(Icon, ExportedPngsShowTheIconAtEachSize) {
    pm::IconImage icon;
    ASSERT_TRUE(pm::LoadProgramIcon(ID_FRAME, &icon));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string path = std::string(PATHMOOR_TEST_ICON_DIR) + "/pathmoor-" + std::to_string(size) + ".png";
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
        EXPECT_EQ(image.width, png_uint_32(size));
        EXPECT_EQ(image.height, png_uint_32(size));
        image.format = PNG_FORMAT_RGBA;
        Bytes pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
        EXPECT_EQ(pixels, pm::ScaleIconNearest(icon, size).rgba) << path;
    }
}

struct LoadCase {
    ULONG id;
    LONG cchMax;
    const char *text;
};

TEST(WinLoadString, LoadsEachStringWholeIntoItsBuffer) {
    const LoadCase cases[] = {
        {IDS_TITLE, 64, "Pathmoor"},
        {IDS_LINE1, 60, "Drop a file or folder here to"},
        {IDS_LINE2, 60, "open a command window with"},
        {IDS_LINE3, 60, "matching current directory."},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(WinLoadString(NULLHANDLE, NULLHANDLE, c.id, c.cchMax, buf), LONG(std::strlen(c.text))) << c.id;
        EXPECT_STREQ(buf, c.text);
        // Nothing past the terminator is touched.
        EXPECT_EQ(buf[std::strlen(c.text) + 1], 'X');
    }
}

TEST(WinLoadString, MissingIdsLeaveAnEmptyString) {
    // Empty entries of both bundles, ids of bundles that do not exist, and
    // the last ids there can be.
    for (ULONG id : {0u, 2u, 15u, 16u, 95u, 96u, 100u, 104u, 111u, 112u, 200u, 65535u, 0xFFFFFFFFu}) {
        char buf[60];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(WinLoadString(NULLHANDLE, NULLHANDLE, id, sizeof buf, buf), 0) << id;
        EXPECT_EQ(buf[0], '\0') << id;
        EXPECT_EQ(buf[1], 'X') << id;
    }
    // Only the program's own resources exist.
    char buf[60] = "X";
    EXPECT_EQ(WinLoadString(NULLHANDLE, HMODULE(5), IDS_TITLE, sizeof buf, buf), 0);
    EXPECT_EQ(buf[0], '\0');
}

TEST(WinLoadString, ShortBuffersCutTheString) {
    const LoadCase cases[] = {
        {IDS_TITLE, 9, "Pathmoor"}, {IDS_TITLE, 8, "Pathmoo"}, {IDS_TITLE, 5, "Path"},
        {IDS_TITLE, 1, ""},         {IDS_LINE3, 28, "matching current directory."},
        {IDS_LINE3, 27, "matching current directory"},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(WinLoadString(NULLHANDLE, NULLHANDLE, c.id, c.cchMax, buf), LONG(std::strlen(c.text)))
            << c.id << "/" << c.cchMax;
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[c.cchMax], 'X');
    }
}

TEST(WinLoadString, NoBufferOrNoRoomWritesNothing) {
    char buf[8];
    for (LONG cch : {0, -1, -64}) {
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(WinLoadString(NULLHANDLE, NULLHANDLE, IDS_TITLE, cch, buf), 0);
        EXPECT_EQ(buf[0], 'X');
    }
    EXPECT_EQ(WinLoadString(NULLHANDLE, NULLHANDLE, IDS_TITLE, 64, nullptr), 0);
}

// A bundle made here by hand: entry index -> text.
Bytes HandBundle(const std::vector<std::pair<int, std::string>> &entries) {
    Bytes b = {0xB5, 0x01};
    for (int i = 0; i < 16; ++i) {
        bool found = false;
        for (const auto &[index, text] : entries)
            if (index == i) {
                AppendEntry(b, static_cast<unsigned char>(text.size() + 1), text);
                found = true;
            }
        if (!found) AppendEmpty(b, 1);
    }
    return b;
}

TEST(ReadBundleString, LongStringsArriveCutToTheBufferLength) {
    // A 70-character title shows its first 63, a 70-character line its first
    // 59, each with the terminating zero.
    std::string text(70, ' ');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    const Bytes bundle1 = HandBundle({{1, text}});
    const Bytes bundle7 = HandBundle({{101 % 16, text}});
    char buf[80];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(pm::ReadBundleString(bundle1.data(), bundle1.size(), 1, 64, buf), 63);
    EXPECT_EQ(std::string(buf), text.substr(0, 63));
    EXPECT_EQ(buf[64], 'X');
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(pm::ReadBundleString(bundle7.data(), bundle7.size(), 101, 60, buf), 59);
    EXPECT_EQ(std::string(buf), text.substr(0, 59));
    EXPECT_EQ(buf[60], 'X');
    // The longest entry there can be.
    const std::string longest(254, 'z');
    const Bytes big = HandBundle({{15, longest}});
    char wide[300];
    EXPECT_EQ(pm::ReadBundleString(big.data(), big.size(), 15, sizeof wide, wide), 254);
    EXPECT_EQ(std::string(wide), longest);
}

TEST(ReadBundleString, MalformedBundlesGiveEmptyStringsAndAreNeverOverread) {
    const Bytes bundle7 = Resource(RT_STRING, 7);
    ASSERT_EQ(bundle7.size(), 116u);
    // Cut anywhere before the end of an entry, the entry reads as missing;
    // cut after it, the string is whole.
    const struct {
        ULONG id;
        size_t end;  // one past the entry's zero
        const char *text;
    } entries[] = {{101, 43, "Drop a file or folder here to"},
                   {102, 71, "open a command window with"},
                   {103, 100, "matching current directory."}};
    for (size_t n = 0; n <= bundle7.size(); ++n) {
        const Bytes cut = Exact(Bytes(bundle7.begin(), bundle7.begin() + static_cast<long>(n)));
        for (const auto &e : entries) {
            char buf[60];
            std::memset(buf, 'X', sizeof buf);
            const LONG got = pm::ReadBundleString(cut.data(), cut.size(), e.id, sizeof buf, buf);
            if (n >= e.end) {
                EXPECT_EQ(got, LONG(std::strlen(e.text))) << n;
                EXPECT_STREQ(buf, e.text) << n;
            } else {
                EXPECT_EQ(got, 0) << n << " " << e.id;
                EXPECT_EQ(buf[0], '\0') << n << " " << e.id;
            }
        }
    }
    char buf[16];
    // A length byte of 0 is no entry.
    Bytes zeroLength = {0xB5, 0x01, 0x00, 0x00, 0x05, 'a', 'b', 'c', 'd', 0};
    EXPECT_EQ(pm::ReadBundleString(zeroLength.data(), zeroLength.size(), 0, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");
    // A zero inside an entry ends its string.
    Bytes inner = {0xB5, 0x01, 0x06, 'a', 'b', 0, 'c', 'd', 0};
    EXPECT_EQ(pm::ReadBundleString(inner.data(), inner.size(), 0, sizeof buf, buf), 2);
    EXPECT_STREQ(buf, "ab");
    // A length byte that runs past the end.
    Bytes over = {0xB5, 0x01, 0xFF, 'a', 'b', 0};
    EXPECT_EQ(pm::ReadBundleString(over.data(), over.size(), 0, sizeof buf, buf), 0);
    EXPECT_EQ(pm::ReadBundleString(nullptr, 10, 0, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
