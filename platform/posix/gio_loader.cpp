#include "posix/gio_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace pm::posix {
namespace {

// Resolves one field by its own name; the library's dependencies (GLib,
// GObject) are searched too.
template <typename Fn>
bool Resolve(void *lib, const char *name, Fn &field) {
    field = reinterpret_cast<Fn>(dlsym(lib, name));
    return field != nullptr;
}

const GioApi *Open() {
    // By soname only: the library the system's loader would pick for a
    // program linked against it.
    void *lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    static GioApi api;
#define PM_GIO(name) Resolve(lib, #name, api.name)
    bool ok = PM_GIO(g_object_unref) && PM_GIO(g_settings_get_default_value) &&
              PM_GIO(g_settings_get_user_value) && PM_GIO(g_settings_new_full) &&
              PM_GIO(g_settings_schema_has_key) && PM_GIO(g_settings_schema_source_get_default) &&
              PM_GIO(g_settings_schema_source_lookup) && PM_GIO(g_settings_schema_unref) &&
              PM_GIO(g_variant_get_string) && PM_GIO(g_variant_is_of_type) && PM_GIO(g_variant_unref);
#undef PM_GIO
    // The library stays loaded: GIO keeps threads and modules of its own.
    return ok ? &api : nullptr;
}

}  // namespace

const GioApi *LoadGio() {
    static std::once_flag once;
    static const GioApi *api = nullptr;
    std::call_once(once, [] { api = Open(); });
    return api;
}

}  // namespace pm::posix
