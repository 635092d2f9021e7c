// A private temporary directory tree for host tests, removed with everything
// in it when the test ends, and a guard that puts the working directory back.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pm::hosttest {

class TempTree {
public:
    TempTree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pathmoor-host-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        root_ = tmpl;
        // Readable by others, so a test can look at it under another user.
        chmod(root_.c_str(), 0755);
    }
    ~TempTree() {
        std::error_code ec;
        // Give back permissions a test took away, so the tree can go.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
        }
        chmod(root_.c_str(), 0755);
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return root_; }
    std::string Path(const std::string &rel) const { return root_ + "/" + rel; }

    std::string Dir(const std::string &rel) const {
        std::filesystem::create_directories(Path(rel));
        return Path(rel);
    }
    std::string File(const std::string &rel, const std::string &content = "") const {
        std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
        std::ofstream(Path(rel), std::ios::binary) << content;
        return Path(rel);
    }
    std::string Link(const std::string &rel, const std::string &target) const {
        std::filesystem::create_symlink(target, Path(rel));
        return Path(rel);
    }

private:
    std::string root_;
};

// Restores the process's working directory when it goes out of scope.
class CwdGuard {
public:
    CwdGuard() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~CwdGuard() {
        if (fd_ >= 0) {
            if (fchdir(fd_) != 0) std::abort();
            close(fd_);
        }
    }
    CwdGuard(const CwdGuard &) = delete;
    CwdGuard &operator=(const CwdGuard &) = delete;

private:
    int fd_;
};

inline std::string CurrentDir() {
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

}  // namespace pm::hosttest
