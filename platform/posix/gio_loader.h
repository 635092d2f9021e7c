// GLib's GIO, loaded when a caller first needs it: the places of a drop
// that are not plain files, the desktop's settings. Nothing of the program
// links GIO, so the window's start and the argument route never load it.
#pragma once

#include <gio/gio.h>

namespace pm::posix {

// One field per function of GIO (and of the GLib and GObject it loads)
// that Pathmoor calls, sorted by name, each a pointer to that function
// (named with "::" in decltype: the field hides the name in the struct).
struct GioApi {
    decltype(&::g_error_free) g_error_free;
    decltype(&::g_file_get_path) g_file_get_path;
    decltype(&::g_file_info_get_attribute_string) g_file_info_get_attribute_string;
    decltype(&::g_file_new_for_uri) g_file_new_for_uri;
    decltype(&::g_file_query_info) g_file_query_info;
    decltype(&::g_free) g_free;
    decltype(&::g_get_home_dir) g_get_home_dir;
    decltype(&::g_get_user_special_dir) g_get_user_special_dir;
    decltype(&::g_list_free_full) g_list_free_full;
    decltype(&::g_main_context_new) g_main_context_new;
    decltype(&::g_main_context_push_thread_default) g_main_context_push_thread_default;
    decltype(&::g_mount_get_default_location) g_mount_get_default_location;
    decltype(&::g_mount_get_name) g_mount_get_name;
    decltype(&::g_mount_get_volume) g_mount_get_volume;
    decltype(&::g_object_unref) g_object_unref;
    decltype(&::g_uri_unescape_string) g_uri_unescape_string;
    decltype(&::g_volume_get_name) g_volume_get_name;
    decltype(&::g_volume_monitor_get) g_volume_monitor_get;
    decltype(&::g_volume_monitor_get_mounts) g_volume_monitor_get_mounts;
};

// libgio-2.0.so.0 loaded once (dlopen RTLD_NOW | RTLD_LOCAL, std::call_once)
// with every field resolved; nullptr when the library or any field is
// missing. Never loaded before a caller needs it; the library stays loaded.
const GioApi *LoadGio();

}  // namespace pm::posix
