// Fuzzes the reader of dropped text and the drag information built from it:
// whatever the text, every object is either a local absolute path or names
// nothing, its container and source names join back into that path, and
// releasing the drop leaves no drag information or string handle behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dragmgr.h"
#include "platform/pmdrag.h"
#include "platform/urilist.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::string Name(HSTR h) {
    static char buf[CCHMAXPATH];
    ULONG n = DrgQueryStrName(h, sizeof buf, buf);
    Check(n == std::strlen(buf));
    return std::string(buf, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto paths = pm::ReadDroppedPaths(text);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    Check(paths.size() <= lines);
    for (const auto &p : paths) {
        if (p.empty()) continue;
        Check(p.front() == '/');
        Check(p.find('\0') == std::string::npos);
    }

    PDRAGINFO pdinfo = pm::CreateDropDraginfo(text);
    Check((pdinfo == nullptr) == paths.empty() || paths.size() > 0xFFFF);
    if (pdinfo) {
        Check(DrgAccessDraginfo(pdinfo));
        Check(DrgQueryDragitemPtr(pdinfo, pdinfo->cditem) == nullptr);
        for (ULONG i = 0; i < pdinfo->cditem; ++i) {
            PDRAGITEM item = DrgQueryDragitemPtr(pdinfo, i);
            Check(item != nullptr);
            std::string container = Name(item->hstrContainerName), source = Name(item->hstrSourceName);
            // The names join into the path less its trailing slashes; a path
            // too long for the program's buffers names nothing.
            std::string want = paths[i];
            while (want.size() > 1 && want.back() == '/') want.pop_back();
            if (want.size() >= CCHMAXPATH) want.clear();
            Check(container + source == want);
            if (container.empty()) {
                Check(source.empty());
                continue;
            }
            Check(container.front() == '/' && container.back() == '/');
            Check(source.find('/') == std::string::npos);
        }
        Check(DrgDeleteDraginfoStrHandles(pdinfo));
        Check(DrgFreeDraginfo(pdinfo));
    }
    Check(pm::LiveDraginfoCount() == 0 && pm::LiveStrHandleCount() == 0);
    return 0;
}
