// GIO, loaded when a caller first needs it: Pathmoor is never linked
// against GLib, so a launch that needs no GIO service loads none of it.
#pragma once

#include <gio/gio.h>

namespace pm::posix {

// One field per GIO (or GLib, GObject) function Pathmoor calls, sorted by
// name, each pointing at the function of that name (qualified in decltype:
// a member may not change what its own name means in the struct).
struct GioApi {
    decltype(&::g_object_unref) g_object_unref;
    decltype(&::g_settings_get_default_value) g_settings_get_default_value;
    decltype(&::g_settings_get_user_value) g_settings_get_user_value;
    decltype(&::g_settings_new_full) g_settings_new_full;
    decltype(&::g_settings_schema_has_key) g_settings_schema_has_key;
    decltype(&::g_settings_schema_source_get_default) g_settings_schema_source_get_default;
    decltype(&::g_settings_schema_source_lookup) g_settings_schema_source_lookup;
    decltype(&::g_settings_schema_unref) g_settings_schema_unref;
    decltype(&::g_variant_get_string) g_variant_get_string;
    decltype(&::g_variant_is_of_type) g_variant_is_of_type;
    decltype(&::g_variant_unref) g_variant_unref;
};

// libgio-2.0.so.0, loaded once (dlopen RTLD_NOW | RTLD_LOCAL, std::call_once)
// with every field resolved; nullptr when the library or any field is
// missing. Never loaded before a caller needs it.
const GioApi *LoadGio();

}  // namespace pm::posix
