// Where a terminal starts when the kernel holds its current directory by
// name alone: the process rests in "/" and the terminal is started in the
// folder itself, while that folder is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "posix/kernel_posix.h"
#include "support.h"

namespace {

using pmtest::Sandbox;

class KernelInstalled {
public:
    explicit KernelInstalled(pm::KernelService *kernel) { pm::SetKernelService(kernel); }
    ~KernelInstalled() { pm::SetKernelService(nullptr); }
};

APIRET StartTitled(const std::string &title) {
    std::string text = title;
    STARTDATA sd{};
    sd.Length = 60;
    sd.PgmTitle = text.data();
    sd.InheritOpt = SSF_INHERTOPT_PARENT;
    sd.SessionType = SSF_TYPE_WINDOWABLEVIO;
    ULONG sid = 0;
    PID pid = 0;
    pm::LinuxSession session;
    return session.StartSession(sd, &sid, &pid);
}

TEST(SessionCurrentFolder, TheTerminalStartsInTheFolderTheKernelHoldsByName) {
    Sandbox box("held folder");
    box.Install("xterm");
    pm::posix::PosixKernel kernel;
    KernelInstalled installed(&kernel);
    ASSERT_EQ(::chdir(box.root().c_str()), 0);
    ASSERT_EQ(kernel.SetCurrentDir(box.target().c_str()), NO_ERROR);
    ASSERT_EQ(Sandbox::Cwd(), "/");

    ASSERT_EQ(StartTitled("Command Prompt - " + box.target()), NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->cwd, box.target());
    EXPECT_EQ(rec->pwd, box.target());
    EXPECT_EQ(Sandbox::Cwd(), "/");

    // Once the folder is gone, the terminal starts in the user's home,
    // and a line says so; no terminal is blamed.
    ASSERT_EQ(::unlink(box.record().c_str()), 0);
    ASSERT_EQ(::rmdir(box.target().c_str()), 0);
    testing::internal::CaptureStderr();
    APIRET rc = StartTitled("Command Prompt - " + box.home());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, NO_ERROR);
    rec = box.WaitRecord();
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->cwd, box.home());
    EXPECT_EQ(rec->pwd, box.home());
    EXPECT_EQ(err, "pathmoor: cannot enter the folder " + box.target() +
                       " (No such file or directory); the command window opens in " + box.home() + " instead\n");
    // Without a home to go to, the root.
    ASSERT_EQ(::unlink(box.record().c_str()), 0);
    ::setenv("HOME", (box.root() + "/no home").c_str(), 1);
    testing::internal::CaptureStderr();
    rc = StartTitled("Command Prompt - /");
    err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, NO_ERROR);
    rec = box.WaitRecord();
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->cwd, "/");
    EXPECT_EQ(rec->pwd, "/");
    EXPECT_NE(err.find("the command window opens in / instead"), std::string::npos) << err;
}

TEST(SessionCurrentFolder, ALinkToAFolderKeepsItsPathAsPwd) {
    Sandbox box("real folder");
    box.Install("xterm");
    const std::string link = box.root() + "/link";
    ASSERT_EQ(::symlink(box.target().c_str(), link.c_str()), 0);
    pm::posix::PosixKernel kernel;
    KernelInstalled installed(&kernel);
    ASSERT_EQ(kernel.SetCurrentDir(link.c_str()), NO_ERROR);
    ASSERT_EQ(StartTitled("Command Prompt - " + link), NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->cwd, box.target());
    // A shell keeps a PWD that names its folder: the title's path.
    EXPECT_EQ(rec->pwd, link);
}

// A chain of folders whose full name is past PATH_MAX, made and removed a
// step at a time (no call may name it whole).
class DeepFolder {
public:
    DeepFolder(const std::string &root, int levels) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fds_.push_back(fd);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            ::mkdirat(fd, kStep.c_str(), 0755);
            fd = ::openat(fd, kStep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            fds_.push_back(fd);
        }
    }
    ~DeepFolder() {
        for (size_t i = fds_.size() - 1; i > 0; --i) {
            ::unlinkat(fds_[i], "sub", AT_REMOVEDIR);
            ::close(fds_[i]);
            ::unlinkat(fds_[i - 1], kStep.c_str(), AT_REMOVEDIR);
        }
        ::close(fds_[0]);
    }
    int fd() const { return fds_.back(); }
    std::string Id() const {
        struct stat st;
        if (::fstat(fd(), &st) != 0) return "(none)";
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }

private:
    const std::string kStep = std::string(200, 'd');
    std::vector<int> fds_;
};

TEST(SessionCurrentFolder, AFolderNoNameReachesIsEnteredByDescriptor) {
    Sandbox box;
    box.Install("xterm");
    DeepFolder deep(box.root(), 24);
    ASSERT_GE(deep.fd(), 0);
    pm::posix::PosixKernel kernel;
    KernelInstalled installed(&kernel);
    // As `pathmoor .` there: the relative name is all the caller has.
    ASSERT_EQ(::fchdir(deep.fd()), 0);
    ASSERT_EQ(kernel.SetCurrentDir("."), NO_ERROR);
    EXPECT_EQ(Sandbox::Cwd(), "/");
    ASSERT_EQ(StartTitled("Command Prompt - ."), NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->cwdstat, deep.Id());
    EXPECT_EQ(rec->cwd, "");
    EXPECT_EQ(rec->pwd, std::nullopt);
    // Relative names go on from it, through the descriptor.
    ASSERT_EQ(::mkdirat(deep.fd(), "sub", 0755), 0);
    FILESTATUS3 fs{};
    EXPECT_EQ(kernel.QueryPathInfo("sub", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_TRUE(fs.attrFile & FILE_DIRECTORY);
    ASSERT_EQ(kernel.SetCurrentDir("sub"), NO_ERROR);
    ASSERT_EQ(::unlink(box.record().c_str()), 0);
    ASSERT_EQ(StartTitled("Command Prompt - sub"), NO_ERROR);
    rec = box.WaitRecord();
    ASSERT_TRUE(rec.has_value());
    struct stat sub;
    ASSERT_EQ(::fstatat(deep.fd(), "sub", &sub, 0), 0);
    EXPECT_EQ(rec->cwdstat, std::to_string(sub.st_dev) + ":" + std::to_string(sub.st_ino));
}

}  // namespace
