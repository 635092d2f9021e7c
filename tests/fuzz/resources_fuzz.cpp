// Fuzzes the two readers of compiled resources: the string-bundle reader
// behind WinLoadString and the colour-icon decoder. Each input is read both
// as a bundle and as an icon; the readers must never read past its end (the
// address sanitizer checks) and must keep their promises about what they
// write.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char buf[300];
    for (ULONG id = 0; id < 16; ++id) {
        for (LONG cch : {1, 2, 9, 60, 64, 256, 300}) {
            std::memset(buf, 0x5A, sizeof buf);
            const LONG n = pm::ReadBundleString(data, size, id, cch, buf);
            // The result counts the characters copied, which end in a zero
            // inside the buffer, and nothing after the zero is written.
            if (n < 0 || n >= cch || buf[n] != '\0' || std::strlen(buf) != static_cast<size_t>(n)) std::abort();
            if (static_cast<size_t>(n) + 1 < sizeof buf && buf[n + 1] != 0x5A) std::abort();
        }
    }

    pm::IconImage img;
    if (pm::DecodeIcon(data, size, &img)) {
        // At least the headers and colour tables (106 bytes) and the image
        // bits (512) lie in a blob that decodes.
        if (size < 106 + 512 || img.width != pm::kIconSize || img.height != pm::kIconSize ||
            img.rgba.size() != static_cast<size_t>(pm::kIconSize) * pm::kIconSize * 4)
            std::abort();
        for (size_t i = 3; i < img.rgba.size(); i += 4)
            if (img.rgba[i] != 0 && img.rgba[i] != 255) std::abort();
        const pm::IconImage big = pm::ScaleIconNearest(img, 48);
        if (big.rgba.size() != 48u * 48u * 4u) std::abort();
    } else if (img.width != 0 || !img.rgba.empty()) {
        std::abort();  // a refused blob leaves the image untouched
    }
    return 0;
}
