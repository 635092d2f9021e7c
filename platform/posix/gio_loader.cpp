#include "posix/gio_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace pm::posix {
namespace {

template <typename F>
bool Resolve(void *library, const char *name, F &field) {
    field = reinterpret_cast<F>(dlsym(library, name));
    return field != nullptr;
}

// Heap-held and never freed: a thread may still be in GIO while the
// process ends, so nothing of this may be destroyed under it.
const GioApi *Load() {
    void *library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto *api = new GioApi{};
    // GLib's and GObject's functions are found through GIO's handle, which
    // covers the libraries it needs.
#define PM_GIO_FIELD(name) Resolve(library, #name, api->name)
    bool all = PM_GIO_FIELD(g_error_free) && PM_GIO_FIELD(g_file_get_path) &&
               PM_GIO_FIELD(g_file_info_get_attribute_string) && PM_GIO_FIELD(g_file_new_for_uri) &&
               PM_GIO_FIELD(g_file_query_info) && PM_GIO_FIELD(g_free) && PM_GIO_FIELD(g_get_home_dir) &&
               PM_GIO_FIELD(g_get_user_special_dir) && PM_GIO_FIELD(g_list_free_full) &&
               PM_GIO_FIELD(g_main_context_new) && PM_GIO_FIELD(g_main_context_push_thread_default) &&
               PM_GIO_FIELD(g_mount_get_default_location) && PM_GIO_FIELD(g_mount_get_name) &&
               PM_GIO_FIELD(g_mount_get_volume) && PM_GIO_FIELD(g_object_unref) &&
               PM_GIO_FIELD(g_uri_unescape_string) && PM_GIO_FIELD(g_volume_get_name) &&
               PM_GIO_FIELD(g_volume_monitor_get) && PM_GIO_FIELD(g_volume_monitor_get_mounts);
#undef PM_GIO_FIELD
    if (!all) {
        delete api;
        return nullptr;  // the library stays: GIO cannot be unloaded safely
    }
    return api;
}

}  // namespace

const GioApi *LoadGio() {
    static std::once_flag once;
    static const GioApi *api = nullptr;
    std::call_once(once, [] { api = Load(); });
    return api;
}

}  // namespace pm::posix
