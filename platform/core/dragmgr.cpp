// The drag-and-drop manager: drag information built from a drop's text, and
// the string handles its items carry. Both live in tables here; the program
// holds only a DRAGINFO pointer and HSTR numbers, and every call checks them
// against the tables, so a stale or foreign one is refused, never followed.
#include "platform/dragmgr.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/urilist.h"

namespace pm {
namespace {

struct DraginfoRecord {
    std::unique_ptr<DRAGINFO> info;
    std::vector<DRAGITEM> items;
    // Every string handle made for this drop, so that freeing the drop can
    // drop the ones DrgDeleteDraginfoStrHandles was not asked to.
    std::vector<HSTR> handles;
};

// The tables are shared by every thread that may hold a drop or a handle.
std::mutex table_mutex;
std::unordered_map<HSTR, std::string> strings;
std::map<const DRAGINFO *, DraginfoRecord> draginfos;
// Handle numbers only grow, so a deleted handle never names a new string.
HSTR next_handle = 1;
// The joined names of the latest objects dropped from another machine. The
// worker asks about a drop's name soon after the drop, so a few suffice.
std::deque<std::string> remote_paths;
constexpr size_t kRemotePathsKept = 16;
// The same for the latest places dropped that have no local folder.
std::deque<std::string> place_names;

void Remember(std::deque<std::string> &kept, std::string name) {
    if (kept.size() == kRemotePathsKept) kept.pop_front();
    kept.push_back(std::move(name));
}

bool IsRemoteName(std::string_view path) { return path.size() > 2 && path.starts_with("//") && path[2] != '/'; }

HSTR CreateStrHandleLocked(std::string_view text) {
    HSTR h = next_handle++;
    strings.emplace(h, std::string(text));
    return h;
}

DraginfoRecord *FindLocked(PDRAGINFO pdinfo) {
    auto it = draginfos.find(pdinfo);
    return it == draginfos.end() ? nullptr : &it->second;
}

// Splits an absolute path into its folder, with a trailing '/', and its
// name, so that the two joined give the path back. Trailing slashes are
// dropped first, so a folder named as "/a/b/" gives "/a/" and "b"; "/"
// gives "/" and "".
std::pair<std::string, std::string> SplitDroppedPath(std::string_view path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    if (end == 1) return {std::string(1, '/'), std::string()};
    size_t slash = path.rfind('/', end - 1);
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1, end - slash - 1))};
}

}  // namespace

HSTR CreateStrHandle(std::string_view text) {
    try {
        std::lock_guard lock(table_mutex);
        return CreateStrHandleLocked(text);
    } catch (const std::bad_alloc &) {
        return NULLHANDLE;
    }
}

bool IsPlaceDropPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::lock_guard lock(table_mutex);
    // The launch trims one trailing '/' before it asks.
    return std::any_of(place_names.begin(), place_names.end(), [&](const std::string &name) {
        return name == path || (name.size() == path.size() + 1 && name.starts_with(path) && name.back() == '/');
    });
}

bool FirstDroppedPlace(std::string_view data, char *uri, size_t cb) {
    if (uri == nullptr || cb == 0) return false;
    uri[0] = '\0';
    try {
        std::vector<std::string> first = ReadDroppedPaths(data, 1);
        if (first.empty() || !IsPlaceUri(first.front())) return false;
        const std::string &place = first.front();
        if (place.size() >= CCHMAXPATH || place.size() >= cb) return false;
        std::memcpy(uri, place.c_str(), place.size() + 1);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool IsRemoteDropPath(std::string_view path) {
    if (!IsRemoteName(path)) return false;
    std::lock_guard lock(table_mutex);
    return std::find(remote_paths.begin(), remote_paths.end(), path) != remote_paths.end();
}

BOOL DeleteStrHandle(HSTR hstr) {
    std::lock_guard lock(table_mutex);
    return strings.erase(hstr) ? TRUE : FALSE;
}

PDRAGINFO CreateDropDraginfo(std::string_view data, std::string_view firstLocalPath) {
    try {
        // cditem is 16 bits wide; only the first objects of a larger drop
        // are kept, and the program looks at the first alone.
        std::vector<std::string> paths = ReadDroppedPaths(data, std::numeric_limits<USHORT>::max());
        if (paths.empty()) return nullptr;
        // The first object's place, found on this machine.
        if (!firstLocalPath.empty() && firstLocalPath.front() == '/' && IsPlaceUri(paths.front()))
            paths.front() = std::string(firstLocalPath);

        DraginfoRecord record;
        record.info = std::make_unique<DRAGINFO>();
        DRAGINFO &info = *record.info;
        info.cbDragitem = sizeof(DRAGITEM);
        info.cbDraginfo = static_cast<ULONG>(sizeof(DRAGINFO) + paths.size() * sizeof(DRAGITEM));
        info.usOperation = DO_DEFAULT;
        info.hwndSource = NULLHANDLE;
        info.cditem = static_cast<USHORT>(paths.size());
        record.items.resize(paths.size());
        record.handles.reserve(2 * paths.size());

        std::lock_guard lock(table_mutex);
        // If building fails half-way, the handles made so far go again.
        struct Rollback {
            DraginfoRecord *record;
            ~Rollback() {
                if (!record) return;
                for (HSTR h : record->handles) strings.erase(h);
            }
        } rollback{&record};

        for (size_t i = 0; i < paths.size(); ++i) {
            DRAGITEM &item = record.items[i];
            item = DRAGITEM{};
            item.ulItemID = static_cast<ULONG>(i);
            item.fsSupportedOps = DO_COPY | DO_LINK | DO_MOVE;
            // A path the program's buffers cannot hold whole would reach it
            // cut short, naming another directory; such an object names no
            // local file instead.
            std::pair<std::string, std::string> names;
            const bool place = IsPlaceUri(paths[i]);
            // A place without a local folder keeps its URI whole as its
            // name, as the user knows it.
            if (!paths[i].empty() && paths[i].size() < CCHMAXPATH)
                names = place ? std::pair<std::string, std::string>{std::string(), paths[i]} : SplitDroppedPath(paths[i]);
            const auto &[container, source] = names;
            item.hstrContainerName = CreateStrHandleLocked(container);
            record.handles.push_back(item.hstrContainerName);
            item.hstrSourceName = CreateStrHandleLocked(source);
            record.handles.push_back(item.hstrSourceName);
            if (IsRemoteName(paths[i]) && !container.empty()) Remember(remote_paths, container + source);
            if (place && !source.empty()) Remember(place_names, source);
        }

        PDRAGINFO result = record.info.get();
        draginfos.emplace(result, std::move(record));
        rollback.record = nullptr;
        return result;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

size_t LiveDraginfoCount() {
    std::lock_guard lock(table_mutex);
    return draginfos.size();
}

size_t LiveStrHandleCount() {
    std::lock_guard lock(table_mutex);
    return strings.size();
}

}  // namespace pm

BOOL DrgAccessDraginfo(PDRAGINFO pdinfo) {
    std::lock_guard lock(pm::table_mutex);
    return pm::FindLocked(pdinfo) ? TRUE : FALSE;
}

PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG ulIndex) {
    std::lock_guard lock(pm::table_mutex);
    pm::DraginfoRecord *record = pm::FindLocked(pdinfo);
    if (!record || ulIndex >= record->items.size()) return nullptr;
    return &record->items[ulIndex];
}

ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer) {
    if (cbBuffer == 0 || !pBuffer) return 0;
    std::lock_guard lock(pm::table_mutex);
    auto it = pm::strings.find(hstr);
    if (it == pm::strings.end()) {
        pBuffer[0] = '\0';
        return 0;
    }
    size_t n = std::min<size_t>(it->second.size(), cbBuffer - 1);
    std::memcpy(pBuffer, it->second.data(), n);
    pBuffer[n] = '\0';
    return static_cast<ULONG>(n);
}

BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo) {
    pm::NoteCall("DrgDeleteDraginfoStrHandles", reinterpret_cast<uintptr_t>(pdinfo));
    std::lock_guard lock(pm::table_mutex);
    pm::DraginfoRecord *record = pm::FindLocked(pdinfo);
    if (!record) return FALSE;
    // Only the handles this drop made: the items are writable by the
    // program, and a handle written into one must not delete a stranger.
    for (HSTR h : record->handles) pm::strings.erase(h);
    return TRUE;
}

BOOL DrgFreeDraginfo(PDRAGINFO pdinfo) {
    pm::NoteCall("DrgFreeDraginfo", reinterpret_cast<uintptr_t>(pdinfo));
    std::lock_guard lock(pm::table_mutex);
    auto it = pm::draginfos.find(pdinfo);
    if (it == pm::draginfos.end()) return FALSE;
    for (HSTR h : it->second.handles) pm::strings.erase(h);
    pm::draginfos.erase(it);
    return TRUE;
}
