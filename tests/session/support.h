// Shared helpers for the session manager's tests: a sandbox with its own
// PATH, HOME and target directory, stub terminals installed under any name,
// and the stub's record read back.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "posix/session_linux.h"

namespace pmtest {

namespace fs = std::filesystem;

// The shell of this user's password entry, or /bin/sh when it names none.
inline std::string PasswdShellForTest() {
    struct passwd *pw = ::getpwuid(::getuid());
    return pw && pw->pw_shell && pw->pw_shell[0] == '/' ? pw->pw_shell : "/bin/sh";
}

// Replaces every occurrence of from with to.
inline std::string Replace(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// U+FFFD, which a lossy UTF-8 copy puts in place of a byte that is not UTF-8.
inline const std::string kFFFD = "\xEF\xBF\xBD";

// A directory name with a space, characters several terminals read as
// syntax, non-ASCII UTF-8 and a byte that is not UTF-8.
inline const std::string kAwkwardName = "a b;c,d%e \xC3\xA9\xFF";

// What the stub terminal wrote about itself.
struct Record {
    std::vector<std::string> argv;
    std::string cwd;      // "" when getcwd could not name it
    std::string cwdstat;  // "dev:ino" of the working directory
    std::optional<std::string> pwd;
    std::map<std::string, std::string> env;
    std::vector<int> fds;
    // For descriptors 0 to 2: "dev:ino" of what each is open on.
    std::map<int, std::string> stdFds;
    std::string sigblk, sigign;
    long pid = 0, sid = 0, pgid = 0;
};

inline std::optional<Record> ParseRecord(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string data = ss.str();
    Record r;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos) end = data.size();
        std::string field = data.substr(start, end - start);
        start = end + 1;
        size_t eq = field.find('=');
        std::string key = field.substr(0, eq), value = eq == std::string::npos ? "" : field.substr(eq + 1);
        if (key == "argv") r.argv.push_back(value);
        else if (key == "cwd") r.cwd = value;
        else if (key == "cwdstat") r.cwdstat = value;
        else if (key == "pwd") r.pwd = value;
        else if (key == "env") {
            size_t e = value.find('=');
            r.env[value.substr(0, e)] = e == std::string::npos ? "" : value.substr(e + 1);
        } else if (key == "fd") r.fds.push_back(std::stoi(value));
        else if (key == "fdstat") r.stdFds[std::stoi(value)] = value.substr(value.find(':') + 1);
        else if (key == "sigblk") r.sigblk = value;
        else if (key == "sigign") r.sigign = value;
        else if (key == "pid") r.pid = std::stol(value);
        else if (key == "sid") r.sid = std::stol(value);
        else if (key == "pgid") r.pgid = std::stol(value);
    }
    return r;
}

// Waits for a file to appear (the stub renames its record into place).
inline bool WaitForFile(const std::string &path, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A private world for one test: bin/ is the whole PATH, home/ is HOME, and
// the target directory is where the session must start.
class Sandbox {
public:
    explicit Sandbox(const std::string &targetName = "target dir") {
        char tmpl[] = "/tmp/pm-session-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        bin_ = root_ + "/bin";
        home_ = root_ + "/home";
        target_ = root_ + "/" + targetName;
        record_ = root_ + "/record";
        fs::create_directories(bin_);
        fs::create_directories(home_);
        fs::create_directories(target_);
        for (const char *name : {"TERMINAL", "XDG_CURRENT_DESKTOP", "XDG_CONFIG_HOME", "TMUX", "WAYLAND_DISPLAY",
                                 "DESKTOP_STARTUP_ID", "DESKTOP_AUTOSTART_ID", "PATHMOOR_STUB_SLEEP",
                                 "PATHMOOR_STUB_EXIT", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP",
                                 "XDG_DATA_HOME"}) {
            ::unsetenv(name);
        }
        // The system's settings and lists are the sandbox's (empty unless a
        // test writes them), never the machine's.
        ::setenv("XDG_CONFIG_DIRS", (root_ + "/etc-xdg").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_ + "/share").c_str(), 1);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("PATH", bin_.c_str(), 1);
        ::setenv("DISPLAY", ":pathmoor-test", 1);
        ::setenv("SHELL", "/bin/sh", 1);
        ::setenv("PATHMOOR_STUB_RECORD", record_.c_str(), 1);
    }
    ~Sandbox() {
        if (::chdir("/") != 0) {
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::string &root() const { return root_; }
    const std::string &bin() const { return bin_; }
    const std::string &home() const { return home_; }
    const std::string &target() const { return target_; }
    const std::string &record() const { return record_; }

    // Copies the stub terminal to dir/name (bin/ by default).
    std::string Install(const std::string &name, const std::string &dir = "") const {
        std::string path = (dir.empty() ? bin_ : dir) + "/" + name;
        fs::copy_file(PATHMOOR_STUB_TERMINAL, path, fs::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Writes a file below the root, creating its directories.
    std::string Write(const std::string &rel, const std::string &content, mode_t mode = 0644) const {
        std::string path = root_ + "/" + rel;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Starts a session from the target directory, titled as the program would
    // title it.
    APIRET Start(ULONG *sid = nullptr, PID *pid = nullptr) {
        if (::chdir(target_.c_str()) != 0) return ERROR_PATH_NOT_FOUND;
        title_ = "Command Prompt - " + Cwd();
        STARTDATA sd{};
        sd.Length = 60;
        sd.PgmTitle = title_.data();
        sd.InheritOpt = SSF_INHERTOPT_PARENT;
        sd.SessionType = SSF_TYPE_WINDOWABLEVIO;
        ULONG s = 0;
        PID p = 0;
        pm::LinuxSession session;
        APIRET rc = session.StartSession(sd, &s, &p);
        if (sid) *sid = s;
        if (pid) *pid = p;
        return rc;
    }
    const std::string &title() const { return title_; }

    static std::string Cwd() {
        char buf[8192];
        return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
    }

    std::optional<Record> WaitRecord() const {
        if (!WaitForFile(record_)) return std::nullopt;
        return ParseRecord(record_);
    }

private:
    std::string root_, bin_, home_, target_, record_, title_;
};

// Captures what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        char tmpl[] = "/tmp/pm-stderr-XXXXXX";
        fd_ = ::mkstemp(tmpl);
        path_ = tmpl;
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(fd_, 2);
    }
    ~StderrCapture() {
        Stop();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    std::string Stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            std::ifstream in(path_, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            text_ = ss.str();
        }
        return text_;
    }

private:
    int fd_ = -1, saved_ = -1;
    std::string path_, text_;
};

inline std::vector<int> OpenFds() {
    std::vector<int> fds;
    DIR *d = ::opendir("/proc/self/fd");
    int self = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd != self) fds.push_back(fd);
    }
    ::closedir(d);
    return fds;
}

}  // namespace pmtest
