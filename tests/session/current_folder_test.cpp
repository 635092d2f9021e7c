// Where a terminal starts when the kernel holds its current directory by
// name alone: the process rests in "/" and the terminal is started in the
// folder itself, while that folder is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

    // Once the folder is gone, the terminal starts where the process is.
    ASSERT_EQ(::unlink(box.record().c_str()), 0);
    ASSERT_EQ(::rmdir(box.target().c_str()), 0);
    ASSERT_EQ(StartTitled("Command Prompt - /"), NO_ERROR);
    rec = box.WaitRecord();
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->cwd, "/");
    EXPECT_EQ(rec->pwd, "/");
}

}  // namespace
