// Reading small text files with plain reads; see file_text.h.
#include "posix/file_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pm::posix {

bool ReadFilePrefix(const std::string &path, size_t limit, std::string *out) {
    out->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[16384];
    bool ok = true;
    while (out->size() < limit) {
        ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - out->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out->append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) out->clear();
    return ok;
}

std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace pm::posix
