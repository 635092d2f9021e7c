// Fuzzes SplitPath. Besides never writing past a component buffer of the
// documented size (the address sanitizer checks; every buffer is a heap block
// of exactly that size), the components must put the path's first CCHMAXPATH - 1
// characters back together, each component must hold only what belongs to it,
// and the found bits must match the components, with or without buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launch/launch.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsSeparator(char c) { return c != '\0' && std::strchr(SZPATHSEPARATORS, c) != nullptr; }
bool IsDriveSeparator(char c) { return c != '\0' && std::strchr(SZDRIVESEPARATORS, c) != nullptr; }

// A heap block of exactly cb bytes, filled with a mark.
std::unique_ptr<char[]> Block(size_t cb) {
    std::unique_ptr<char[]> p(new char[cb]);
    std::memset(p.get(), 0x5A, cb);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The path is zero-terminated: it ends at the first zero byte.
    std::string path(reinterpret_cast<const char *>(data), size);
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));

    auto drive = Block(SPLIT_MAXDRIVE);
    auto dir = Block(SPLIT_MAXDIR);
    auto name = Block(SPLIT_MAXDIR);
    auto ext = Block(SPLIT_MAXDIR);
    const ULONG fl = SplitPath(path.c_str(), drive.get(), dir.get(), name.get(), ext.get());
    Check((fl & ~ULONG(SPLIT_DRIVE | SPLIT_DIR | SPLIT_NAME | SPLIT_EXT)) == 0);

    // Every component is terminated inside its buffer.
    const std::string d(drive.get(), strnlen(drive.get(), SPLIT_MAXDRIVE));
    Check(d.size() < SPLIT_MAXDRIVE);
    const std::string di(dir.get(), strnlen(dir.get(), SPLIT_MAXDIR));
    const std::string n(name.get(), strnlen(name.get(), SPLIT_MAXDIR));
    const std::string e(ext.get(), strnlen(ext.get(), SPLIT_MAXDIR));
    Check(di.size() < SPLIT_MAXDIR && n.size() < SPLIT_MAXDIR && e.size() < SPLIT_MAXDIR);

    // A bit is set exactly when its component is not empty.
    Check(((fl & SPLIT_DRIVE) != 0) == !d.empty());
    Check(((fl & SPLIT_DIR) != 0) == !di.empty());
    Check(((fl & SPLIT_NAME) != 0) == !n.empty());
    Check(((fl & SPLIT_EXT) != 0) == !e.empty());

    // Only the first SPLIT_MAXDIR - 1 characters take part.
    const std::string head = path.substr(0, SPLIT_MAXDIR - 1);

    // The drive: the first two characters when the second marks one, which
    // no character does on this host; a colon is part of a name.
    const bool hasDrive = head.size() >= 2 && IsDriveSeparator(head[1]);
    Check(d == (hasDrive ? head.substr(0, 2) : std::string()));
    const std::string afterDrive = head.substr(d.size());

    // Name and extension hold no separator; the extension is empty or runs
    // from the last dot; the name is the rest.
    const std::string tail = n + e;
    for (char c : tail) Check(!IsSeparator(c));
    Check(e.empty() || (e[0] == '.' && e.find('.', 1) == std::string::npos));
    Check(tail != "." && tail != "..");

    // The directory is the rest of the path before the name, cut to 255
    // characters: it ends at a separator, or holds a final "." or "..".
    Check(afterDrive.size() >= tail.size());
    Check(afterDrive.compare(afterDrive.size() - tail.size(), tail.size(), tail) == 0);
    const std::string fullDir = afterDrive.substr(0, afterDrive.size() - tail.size());
    Check(di == fullDir.substr(0, SPLIT_MAXDIR - 1));
    if (!fullDir.empty() && !IsSeparator(fullDir.back())) {
        Check(tail.empty());
        size_t sep = fullDir.find_last_of(SZPATHSEPARATORS);
        std::string last = sep == std::string::npos ? fullDir : fullDir.substr(sep + 1);
        Check(last == "." || last == "..");
    }
    // Nothing that belongs to the name was left in the directory.
    if (!tail.empty()) Check(fullDir.empty() || IsSeparator(fullDir.back()));

    // Without buffers the same components are found.
    Check(SplitPath(path.c_str(), nullptr, nullptr, nullptr, nullptr) == fl);
    return 0;
}
