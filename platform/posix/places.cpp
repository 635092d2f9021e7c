#include "posix/places.h"

#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "posix/gio_loader.h"

namespace pm::posix {
namespace {

// One lookup: asked by one thread, answered by the GIO thread.
struct Job {
    std::string uri;
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool abandoned = false;  // the asker gave up waiting
    std::string path;
};

bool IsThere(const std::string &path) {
    struct stat st;
    return !path.empty() && path.front() == '/' && stat(path.c_str(), &st) == 0;
}

// GIO finds the desktop's places through the session bus (GVfs's daemons).
// Without one it would start a bus of its own for the X display, which
// would outlive Pathmoor; so GIO is asked only when the session has a bus.
bool HaveSessionBus() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') return false;
    struct stat st;
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string HomeFolder() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return home;
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && pw.pw_dir[0] == '/')
        return pw.pw_dir;
    return {};
}

class Gio {
public:
    explicit Gio(const GioApi &api) : api_(api) {}

    // The local path GIO gives the place: its own path (GVfs gives the
    // FUSE path of a mounted remote folder), else the local file its
    // standard::target-uri names (a trash or recent item, a mount).
    std::string PathOf(const std::string &uri) {
        GFile *file = api_.g_file_new_for_uri(uri.c_str());
        if (file == nullptr) return {};
        std::string path = Take(api_.g_file_get_path(file));
        if (!IsThere(path)) {
            path.clear();
            GError *error = nullptr;
            GFileInfo *info = api_.g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TARGET_URI,
                                                     G_FILE_QUERY_INFO_NONE, nullptr, &error);
            if (error != nullptr) api_.g_error_free(error);
            if (info != nullptr) {
                const char *target =
                    api_.g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_TARGET_URI);
                if (target != nullptr && std::strncmp(target, "file:", 5) == 0) {
                    GFile *local = api_.g_file_new_for_uri(target);
                    if (local != nullptr) {
                        path = Take(api_.g_file_get_path(local));
                        api_.g_object_unref(local);
                    }
                }
                api_.g_object_unref(info);
            }
        }
        api_.g_object_unref(file);
        return IsThere(path) ? path : std::string();
    }

    // The folder of a mount's icon on a desktop: the icon is named after
    // the mount's volume (or the mount) with '/' made '-', and ".volume".
    std::string MountFolder(std::string_view iconName) {
        std::string found;
        GVolumeMonitor *monitor = api_.g_volume_monitor_get();
        if (monitor == nullptr) return {};
        GList *mounts = api_.g_volume_monitor_get_mounts(monitor);
        for (GList *m = mounts; m != nullptr && found.empty(); m = m->next) {
            GMount *mount = static_cast<GMount *>(m->data);
            std::string name;
            if (GVolume *volume = api_.g_mount_get_volume(mount)) {
                name = Take(api_.g_volume_get_name(volume));
                api_.g_object_unref(volume);
            } else {
                name = Take(api_.g_mount_get_name(mount));
            }
            for (char &c : name)
                if (c == '/') c = '-';
            if (name.empty() || name + ".volume" != iconName) continue;
            if (GFile *root = api_.g_mount_get_default_location(mount)) {
                found = Take(api_.g_file_get_path(root));
                api_.g_object_unref(root);
            }
        }
        api_.g_list_free_full(mounts, api_.g_object_unref);
        api_.g_object_unref(monitor);
        return IsThere(found) ? found : std::string();
    }

    std::string Unescape(std::string_view text) {
        return Take(api_.g_uri_unescape_string(std::string(text).c_str(), "/"));
    }

    std::string DesktopFolder() {
        const char *desktop = api_.g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
        return desktop != nullptr ? desktop : std::string();
    }

private:
    std::string Take(char *text) {
        if (text == nullptr) return {};
        std::string copy = text;
        api_.g_free(text);
        return copy;
    }

    const GioApi &api_;
};

// The icons on the desktops of two file managers name their places under a
// scheme that only the file manager's own process knows: the home icon
// ("home"), the trash, computer and network icons, a mount's icon
// ("NAME.volume") and the desktop folder's own files.
std::string DesktopIconPath(std::string_view uri, Gio *gio) {
    for (std::string_view scheme : {"x-caja-desktop:///", "x-nemo-desktop:///"}) {
        if (!uri.starts_with(scheme)) continue;
        std::string_view rest = uri.substr(scheme.size());
        if (rest == "home" || rest == "home/") return HomeFolder();
        if (gio == nullptr) return {};
        std::string name = gio->Unescape(rest);
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
        if (name == "trash" || name == "computer" || name == "network") return gio->PathOf(name + ":///");
        if (name.ends_with(".volume")) {
            std::string mount = gio->MountFolder(name);
            if (!mount.empty()) return mount;
        }
        std::string desktop = gio->DesktopFolder();
        return desktop.empty() ? std::string() : (IsThere(desktop + "/" + name) ? desktop + "/" + name : "");
    }
    return {};
}

std::string LookUp(const std::string &uri) {
    bool desktopIcon = uri.starts_with("x-caja-desktop:") || uri.starts_with("x-nemo-desktop:");
    const GioApi *api = HaveSessionBus() ? LoadGio() : nullptr;
    if (api == nullptr) return desktopIcon ? DesktopIconPath(uri, nullptr) : std::string();
    // GIO's objects that follow the desktop (the mounts' monitor) belong to
    // the context of the thread that made them: this thread keeps its own.
    static bool contextPushed = false;
    if (!contextPushed) {
        api->g_main_context_push_thread_default(api->g_main_context_new());
        contextPushed = true;
    }
    Gio gio(*api);
    return desktopIcon ? DesktopIconPath(uri, &gio) : gio.PathOf(uri);
}

// The lookups' queue and the one thread that runs them. Heap-held and never
// freed: the thread may be inside GIO when the process ends.
struct Lookups {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool running = false;
};

Lookups &Queue() {
    static Lookups *lookups = new Lookups;
    return *lookups;
}

void RunLookups() {
    Lookups &q = Queue();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(q.mutex);
            q.wake.wait(lock, [&] { return !q.queue.empty(); });
            job = std::move(q.queue.front());
            q.queue.pop_front();
        }
        {
            std::lock_guard lock(job->mutex);
            if (job->abandoned) continue;
        }
        std::string path;
        try {
            path = LookUp(job->uri);
        } catch (const std::bad_alloc &) {
            path.clear();
        }
        std::lock_guard lock(job->mutex);
        job->path = std::move(path);
        job->answered = true;
        job->done.notify_all();
    }
}

// Queues the job; false when the lookups' thread cannot be started.
bool Enqueue(const std::shared_ptr<Job> &job) {
    Lookups &q = Queue();
    std::lock_guard lock(q.mutex);
    if (!q.running) {
        try {
            std::thread(RunLookups).detach();
        } catch (const std::system_error &) {
            return false;
        }
        q.running = true;
    }
    q.queue.push_back(job);
    q.wake.notify_one();
    return true;
}

// Waits for the job's answer, for at most timeoutMs.
std::string Await(Job &job, int timeoutMs) {
    std::unique_lock lock(job.mutex);
    if (!job.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return job.answered; }))
        job.abandoned = true;
    return job.answered ? job.path : std::string();
}

}  // namespace

void LookUpPlace(const char *uri, PlaceFound done, void *context) {
    std::shared_ptr<Job> job;
    try {
        job = std::make_shared<Job>();
        job->uri = uri;
        if (Enqueue(job)) {
            // The waiting is done on a thread of its own, so the caller (the
            // display's thread) never waits for GIO.
            std::thread([job, done, context] {
                std::string path;
                try {
                    path = Await(*job, kPlaceLookupMs);
                } catch (const std::bad_alloc &) {
                }
                done(context, path.c_str());
            }).detach();
            return;
        }
    } catch (const std::exception &) {
        if (job) {
            std::lock_guard lock(job->mutex);
            job->abandoned = true;
        }
    }
    done(context, "");
}

}  // namespace pm::posix
