// The program's compiled resources and the readers for their two forms:
// string bundles and the colour icon. Platform code and tests include this
// header; the program's own code reaches the strings through WinLoadString
// and never sees the icon.
//
// The resource compiler (resources/rc) writes a C++ source that defines
// kProgramResources and kProgramResourceCount; it becomes the library
// pm_resources_data, which pm_platform_api links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/os2def.h"

// Resource types.
#define RT_POINTER 1
#define RT_STRING 5

// The code page every string bundle declares: plain ASCII in code page 437.
#define PM_BUNDLE_CODEPAGE 437

namespace pm {

struct ResourceEntry {
    ULONG type;
    ULONG id;
    const unsigned char *data;
    size_t size;
};

// Defined by the compiled resources (pm_resources_data).
extern const ResourceEntry kProgramResources[];
extern const size_t kProgramResourceCount;

// A resource's bytes; data is null when there is no such resource.
struct ResourceBytes {
    const unsigned char *data = nullptr;
    size_t size = 0;
};

// Looks up a resource of the program's own executable by type and id.
ResourceBytes FindProgramResource(ULONG type, ULONG id);

// The name of the string bundle that holds string id: id / 16 + 1.
constexpr ULONG StringBundleName(ULONG id) { return id / 16 + 1; }

// Reads string id out of a compiled bundle (named StringBundleName(id)):
// copies it into buf cut to cchMax - 1 characters, adds the terminating
// zero, and returns the number of characters copied. A bundle that does not
// hold a string for id, or that is malformed before its entry, leaves buf
// empty and gives 0. With a null buf or cchMax <= 0 nothing is written and
// the result is 0. Never reads outside [bundle, bundle + size).
LONG ReadBundleString(const unsigned char *bundle, size_t size, ULONG id, LONG cchMax, char *buf);

// A decoded icon: width * height pels, top row first, each pel four bytes
// red, green, blue, alpha.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// Sizes of the colour icon form the compiler writes (and the decoder reads).
constexpr size_t kIconHeaderSize = 26;
constexpr int kIconSize = 32;
constexpr size_t kIconBytes = 874;

// Decodes a compiled colour icon of 32 x 32 pels (two bitmap file headers,
// a 1-bit AND/XOR mask of 32 x 64 pels and a 4-bit colour image with 16
// colour-table entries). Every header field and offset is checked; a blob
// that does not have exactly this form is refused (false, out untouched).
// Pels whose AND-mask bit is set are transparent; all others are opaque.
bool DecodeIcon(const unsigned char *data, size_t size, IconImage *out);

// Finds the program's pointer resource id and decodes it.
bool LoadProgramIcon(ULONG id, IconImage *out);

// Scales an image by nearest neighbour to size x size pels.
IconImage ScaleIconNearest(const IconImage &in, int size);

}  // namespace pm
