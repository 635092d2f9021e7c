// The display probe against real sockets: servers that answer the X set-up,
// that never answer, that hang up, and names it cannot read.
#include "fltk/display_probe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "temp_tree.h"

namespace {

using pm::posix::DisplayAnswer;
using pm::posix::ProbeDisplay;

constexpr int kTestBoundMs = 300;

// A listening socket at path; serve, when given, runs on each accepted
// connection on a thread of its own.
class UnixServer {
public:
    UnixServer(const std::string &path, std::function<void(int)> serve) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        if (serve) {
            thread_ = std::thread([this, serve] {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                serve(c);
                close(c);
            });
        }
    }
    ~UnixServer() {
        shutdown(fd_, SHUT_RDWR);  // ends a pending accept
        if (thread_.joinable()) thread_.join();
        close(fd_);
        unlink(path_.c_str());
    }

private:
    std::string path_;
    int fd_ = -1;
    std::thread thread_;
};

// Reads the 12-byte set-up request and answers with the first 8 bytes of a
// refusal (status 0), as a server that wants authorisation does.
void AnswerSetup(int c) {
    unsigned char req[12];
    size_t got = 0;
    while (got < sizeof req) {
        ssize_t n = read(c, req + got, sizeof req - got);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
    }
    const unsigned char reply[8] = {0, 0, 11, 0, 0, 0, 0, 0};
    (void)!write(c, reply, sizeof reply);
}

TEST(DisplayProbe, TellsServersThatAnswerFromSilentOnesAndFromNone) {
    pm::hosttest::TempTree tree;
    struct Case {
        const char *name;
        std::function<void(int)> serve;  // null: listens and never accepts
        bool listening;
        DisplayAnswer want;
    } cases[] = {
        {"answers the set-up", AnswerSetup, true, DisplayAnswer::kAnswers},
        {"listens, never accepts", nullptr, true, DisplayAnswer::kSilent},
        {"accepts, never answers", [](int) { usleep(2 * kTestBoundMs * 1000); }, true, DisplayAnswer::kSilent},
        {"accepts and hangs up", [](int) {}, true, DisplayAnswer::kNoServer},
        {"nothing there", nullptr, false, DisplayAnswer::kNoServer},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tree.Path("X" + std::to_string(n++));
        std::unique_ptr<UnixServer> server;
        if (c.listening) server = std::make_unique<UnixServer>(path, c.serve);
        // A host part that is a path names the server's socket itself.
        auto r = ProbeDisplay(path + ":0", kTestBoundMs);
        EXPECT_EQ(r.answer, c.want);
        EXPECT_EQ(r.where, path);
    }
}

TEST(DisplayProbe, ATcpDisplayThatNeverAnswersIsSilent) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    int port = ntohs(addr.sin_port);
    if (port <= 6000) {
        close(fd);
        GTEST_SKIP() << "the port given is below X's range";
    }
    // Display n listens on port 6000 + n.
    std::string n = std::to_string(port - 6000);
    for (std::string name : {"127.0.0.1:" + n, "tcp/127.0.0.1:" + n + ".0", "[127.0.0.1]:" + n}) {
        SCOPED_TRACE(name);
        auto r = ProbeDisplay(name, kTestBoundMs);
        EXPECT_EQ(r.answer, DisplayAnswer::kSilent);
        EXPECT_EQ(r.where, "127.0.0.1 port " + std::to_string(port));
    }
    close(fd);
}

TEST(DisplayProbe, NamesItCannotReadAreLeftToXlib) {
    for (const char *name : {"", "nonsense", ":", ":x", ":1x", "host::0", "decnet/host:0", ":123456"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProbeDisplay(name, kTestBoundMs).answer, DisplayAnswer::kUnknown);
    }
}

TEST(DisplayProbe, TheTestServerAnswers) {
    const char *display = std::getenv("PATHMOOR_TEST_DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no test display";
    // Also the name's screen part and the unix/ form reach the same server.
    for (std::string name : {std::string(display), std::string(display) + ".0", "unix/" + std::string(display)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProbeDisplay(name).answer, DisplayAnswer::kAnswers);
    }
}

}  // namespace

namespace {

// Counted in a child process, whose descriptor limit can be lowered
// without touching the test's own.
TEST(FreeDescriptors, CountsWhatIsLeftUnderTheSoftLimit) {
    struct Case {
        rlim_t limit;
        int extra;  // descriptors opened on top of the child's own
        int high;   // descriptors left open at 100 and up, above the limit
    };
    // Those above the limit take no number the process could get.
    const Case cases[] = {{64, 0, 0}, {64, 10, 0}, {16, 3, 0}, {4, 0, 0}, {24, 0, 12}, {24, 2, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.extra << " " << c.high);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Everything above the standard descriptors closed, so the
            // child knows exactly what it holds.
            close_range(3, ~0u, 0);
            for (int i = 0; i < c.high; ++i) {
                if (dup2(0, 100 + i) != 100 + i) _exit(92);
            }
            // The limit goes below them, as a parent may lower it.
            struct rlimit rl{c.limit, c.limit};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(90);
            for (int i = 0; i < c.extra; ++i) {
                if (open("/dev/null", O_RDONLY) < 0) _exit(91);
            }
            long limit = 0;
            long free = pm::posix::FreeDescriptors(&limit);
            long expected = static_cast<long>(c.limit) - 3 - c.extra;
            _exit(limit == static_cast<long>(c.limit) && free == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// When not even the listing can be opened, nothing is free.
TEST(FreeDescriptors, NoneFreeWhenTheLimitIsReached) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close_range(3, ~0u, 0);
        struct rlimit rl{3, 3};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(90);
        _exit(pm::posix::FreeDescriptors(nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
