// Fuzzes the reader of dropped text and the drag information built from it:
// whatever the text, every object is either an absolute path or names
// nothing; a path on another machine ("//host/...") names a host the text
// holds as written and never this machine; its container and source names
// join back into that path, and releasing the drop leaves no drag
// information or string handle behind.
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
    // The text's first line that is not empty, a first "copy" or "cut"
    // aside: when it starts with '/', the text is plain text and that line
    // is the one object.
    std::string_view rest = text;
    auto next_line = [&rest]() {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    std::string_view first = next_line();
    if (first == "copy" || first == "cut") first = next_line();
    while (first.empty() && !rest.empty()) first = next_line();
    if (!first.empty() && first.front() == '/') {
        Check(paths.size() == 1);
        Check(paths[0] == (first.find('\0') == std::string_view::npos ? first : std::string_view()));
    } else {
        auto lower = [](std::string_view v) {
            std::string out(v);
            for (char &c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            return out;
        };
        const std::string host = lower(pm::LocalHostName());
        const std::string ltext = lower(text);
        for (const auto &p : paths) {
            // A place of another scheme keeps its URI as written (checked
            // below).
            if (pm::IsPlaceUri(p)) continue;
            // A query or fragment never reaches a file's name; escaped, '?'
            // and '#' do.
            if (p.find('?') != std::string::npos) Check(ltext.find("%3f") != std::string::npos);
            if (p.find('#') != std::string::npos) Check(ltext.find("%23") != std::string::npos);
            if (p.size() > 2 && p[1] == '/' && p[2] != '/') {
                // Another machine's: its host is in the text as written, and
                // never this machine, unless the text holds a UNC path
                // ("file:////host/...", whose path is decoded).
                std::string remote_host = p.substr(2, p.find('/', 2) - 2);
                bool unc = ltext.find("////") != std::string::npos;
                Check(unc || text.find("//" + remote_host + "/") != std::string_view::npos);
                Check(unc || (lower(remote_host) != "localhost" && lower(remote_host) != host));
            }
        }
    }
    for (const auto &p : paths) {
        if (p.empty()) continue;
        Check(p.find('\0') == std::string::npos);
        // A local or another machine's path, or a place of another scheme
        // kept as it was written.
        Check(p.front() == '/' || (pm::IsPlaceUri(p) && text.find(p) != std::string_view::npos));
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
            if (pm::IsPlaceUri(paths[i])) {
                // A place keeps its URI whole as its name.
                Check(container.empty() && source == (paths[i].size() < CCHMAXPATH ? paths[i] : std::string()));
                continue;
            }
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
