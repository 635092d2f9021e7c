// The program's resources: lookup by type and id, the string-bundle reader
// behind WinLoadString, and the colour-icon decoder the display uses for the
// frame's icon. Both readers take untrusted bytes: every length and offset is
// checked before anything is read.
#include "platform/resource.h"

#include <algorithm>
#include <cstring>

#include "platform/pmwin.h"

namespace pm {
namespace {

uint16_t Get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// One bitmap file header with its info header, as it lies in the blob.
struct BitmapHeader {
    uint16_t usType;
    uint32_t cbSize;
    int16_t xHotspot;
    int16_t yHotspot;
    uint32_t offBits;
    uint32_t cbFix;
    uint16_t cx;
    uint16_t cy;
    uint16_t cPlanes;
    uint16_t cBitCount;
};

BitmapHeader ReadHeader(const unsigned char *p) {
    BitmapHeader h;
    h.usType = Get16(p);
    h.cbSize = Get32(p + 2);
    h.xHotspot = static_cast<int16_t>(Get16(p + 6));
    h.yHotspot = static_cast<int16_t>(Get16(p + 8));
    h.offBits = Get32(p + 10);
    h.cbFix = Get32(p + 14);
    h.cx = Get16(p + 18);
    h.cy = Get16(p + 20);
    h.cPlanes = Get16(p + 22);
    h.cBitCount = Get16(p + 24);
    return h;
}

// "CI": a colour icon.
constexpr uint16_t kColorIconType = 'C' | ('I' << 8);

constexpr size_t kMaskTableOffset = kIconHeaderSize;                // 2 entries
constexpr size_t kImageHeaderOffset = kMaskTableOffset + 2 * 3;      // 32
constexpr size_t kImageTableOffset = kImageHeaderOffset + kIconHeaderSize;  // 58, 16 entries
constexpr size_t kHeadersEnd = kImageTableOffset + 16 * 3;          // 106
constexpr size_t kMaskRowBytes = kIconSize / 8;                      // 4
constexpr size_t kMaskBytes = kMaskRowBytes * 2 * kIconSize;         // 256
constexpr size_t kImageRowBytes = kIconSize / 2;                     // 16
constexpr size_t kImageBytes = kImageRowBytes * kIconSize;           // 512

bool HeaderIsValid(const BitmapHeader &h, uint16_t cy, uint16_t bits) {
    return h.usType == kColorIconType && h.cbSize == kIconHeaderSize && h.cbFix == 12 && h.cx == kIconSize &&
           h.cy == cy && h.cPlanes == 1 && h.cBitCount == bits && h.xHotspot >= 0 && h.xHotspot < kIconSize &&
           h.yHotspot >= 0 && h.yHotspot < kIconSize;
}

// A bits range must lie after the headers and colour tables and inside the
// blob. Written so that no sum can overflow.
bool RangeIsValid(uint32_t off, size_t len, size_t size) {
    return off >= kHeadersEnd && off <= size && len <= size - off;
}

}  // namespace

ResourceBytes FindProgramResource(ULONG type, ULONG id) {
    for (size_t i = 0; i < kProgramResourceCount; ++i) {
        const ResourceEntry &e = kProgramResources[i];
        if (e.type == type && e.id == id) return ResourceBytes{e.data, e.size};
    }
    return ResourceBytes{};
}

LONG ReadBundleString(const unsigned char *bundle, size_t size, ULONG id, LONG cchMax, char *buf) {
    if (buf == nullptr || cchMax <= 0) return 0;
    buf[0] = '\0';
    if (bundle == nullptr || size < 2) return 0;
    // Bundles declare their code page; the program's are all 437, and the
    // text is copied as it stands either way.
    size_t pos = 2;
    // The bundle's first id; the entries follow in id order.
    const ULONG index = id % 16;
    for (ULONG entry = 0; entry < index; ++entry) {
        if (pos >= size) return 0;
        pos += 1 + static_cast<size_t>(bundle[pos]);
    }
    if (pos >= size) return 0;
    const size_t len = bundle[pos];
    // The length byte counts the characters and the terminating zero; an
    // entry that runs past the bundle's end is malformed and gives nothing.
    if (len == 0 || len > size - pos - 1) return 0;
    const unsigned char *text = bundle + pos + 1;
    size_t chars = len - 1;
    // A zero inside the entry ends the string there.
    const void *nul = std::memchr(text, 0, chars);
    if (nul != nullptr) chars = static_cast<size_t>(static_cast<const unsigned char *>(nul) - text);
    const size_t copied = std::min(chars, static_cast<size_t>(cchMax) - 1);
    std::memcpy(buf, text, copied);
    buf[copied] = '\0';
    return static_cast<LONG>(copied);
}

bool DecodeIcon(const unsigned char *data, size_t size, IconImage *out) {
    if (data == nullptr || out == nullptr || size < kHeadersEnd) return false;
    const BitmapHeader mask = ReadHeader(data);
    const BitmapHeader image = ReadHeader(data + kImageHeaderOffset);
    // The mask is twice as high as the icon: its AND and XOR halves.
    if (!HeaderIsValid(mask, 2 * kIconSize, 1) || !HeaderIsValid(image, kIconSize, 4)) return false;
    if (!RangeIsValid(mask.offBits, kMaskBytes, size) || !RangeIsValid(image.offBits, kImageBytes, size))
        return false;

    IconImage result;
    result.width = kIconSize;
    result.height = kIconSize;
    result.rgba.resize(static_cast<size_t>(kIconSize) * kIconSize * 4);
    const unsigned char *table = data + kImageTableOffset;
    const unsigned char *maskBits = data + mask.offBits;
    const unsigned char *imageBits = data + image.offBits;
    for (int y = 0; y < kIconSize; ++y) {
        // Bitmaps are stored bottom row first. In the mask, the first 32
        // rows stored are the XOR half and the next 32 the AND half.
        const int stored = kIconSize - 1 - y;
        const unsigned char *imageRow = imageBits + static_cast<size_t>(stored) * kImageRowBytes;
        const unsigned char *andRow = maskBits + static_cast<size_t>(kIconSize + stored) * kMaskRowBytes;
        for (int x = 0; x < kIconSize; ++x) {
            const unsigned char byte = imageRow[x / 2];
            const unsigned index = (x % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
            const unsigned char *rgb = table + 3 * index;  // blue, green, red
            // A set AND bit lets the screen show through (or inverts it,
            // with the XOR bit); an X icon can only show that as clear.
            const bool clear = (andRow[x / 8] >> (7 - x % 8)) & 1;
            unsigned char *px = &result.rgba[(static_cast<size_t>(y) * kIconSize + x) * 4];
            px[0] = rgb[2];
            px[1] = rgb[1];
            px[2] = rgb[0];
            px[3] = clear ? 0 : 255;
        }
    }
    *out = std::move(result);
    return true;
}

bool LoadProgramIcon(ULONG id, IconImage *out) {
    const ResourceBytes r = FindProgramResource(RT_POINTER, id);
    return r.data != nullptr && DecodeIcon(r.data, r.size, out);
}

IconImage ScaleIconNearest(const IconImage &in, int size) {
    IconImage out;
    if (size <= 0 || in.width <= 0 || in.height <= 0 ||
        in.rgba.size() != static_cast<size_t>(in.width) * in.height * 4)
        return out;
    out.width = size;
    out.height = size;
    out.rgba.resize(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        const int sy = static_cast<int>(static_cast<long>(y) * in.height / size);
        for (int x = 0; x < size; ++x) {
            const int sx = static_cast<int>(static_cast<long>(x) * in.width / size);
            std::memcpy(&out.rgba[(static_cast<size_t>(y) * size + x) * 4],
                        &in.rgba[(static_cast<size_t>(sy) * in.width + sx) * 4], 4);
        }
    }
    return out;
}

}  // namespace pm

LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
    if (pchBuffer == nullptr || cchMax <= 0) return 0;
    pchBuffer[0] = '\0';
    // Only the program's own resources exist; no other module can be named.
    if (hmod != NULLHANDLE) return 0;
    const pm::ResourceBytes bundle = pm::FindProgramResource(RT_STRING, pm::StringBundleName(id));
    return pm::ReadBundleString(bundle.data, bundle.size, id, cchMax, pchBuffer);
}
