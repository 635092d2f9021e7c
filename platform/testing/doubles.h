// Recording test doubles for the platform services. A test installs one with
// ScopedService, drives the program's code, then reads back what was asked of
// the platform, in order. Every double is safe to call from several threads
// (the drop worker calls the kernel, the session and the display while the
// test thread reads them), and each can wait for calls still to come.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace pm::testing {

// How long the Wait* helpers wait by default before giving up.
inline constexpr std::chrono::milliseconds kDefaultWait{5000};

// Answers DosQueryPathInfo from a table and records every kernel call.
class RecordingKernel final : public KernelService {
public:
    struct PathAnswer {
        APIRET rc = NO_ERROR;
        ULONG attrFile = FILE_NORMAL;
    };
    struct PathQuery {
        std::string path;
        ULONG level;
        ULONG cb;
    };

    // Forgets the table, the settings and every recorded call.
    void Reset();

    // The table: what QueryPathInfo answers for an exact path text.
    void SetPath(const std::string &path, APIRET rc, ULONG attrFile = FILE_NORMAL);
    void AddDirectory(const std::string &path) { SetPath(path, NO_ERROR, FILE_DIRECTORY); }
    void AddFile(const std::string &path) { SetPath(path, NO_ERROR, FILE_NORMAL); }
    void FailPath(const std::string &path, APIRET rc) { SetPath(path, rc); }
    // What paths missing from the table answer (ERROR_FILE_NOT_FOUND unless set).
    void SetDefaultAnswer(APIRET rc, ULONG attrFile = FILE_NORMAL);
    // Return codes of the calls that do not answer from the table.
    void SetDefaultDiskResult(APIRET rc);
    void SetCurrentDirResult(APIRET rc);
    // What QueryModuleName writes (cut by nothing: too long answers overflow).
    void SetModuleName(const std::string &name);
    // The directory QueryCurrentDir names ("/" unless set); a SetCurrentDir
    // that succeeds makes its text, as given, the current one.
    void SetCurrent(const std::string &dir);

    // Every call in order, e.g. "QueryPathInfo(C:\OS2)", "SetDefaultDisk(-64)",
    // "SetCurrentDir(C:\OS2)", "QueryCurrentDir(0)", "Beep(1000,1000)",
    // "QueryModuleName(4096)".
    std::vector<std::string> Calls() const;
    std::vector<PathQuery> Queries() const;
    // Disk numbers as signed values, so the number for "no drive" reads -64.
    std::vector<LONG> DefaultDisks() const;
    std::vector<std::string> CurrentDirs() const;
    std::vector<std::pair<ULONG, ULONG>> Beeps() const;
    // Waits until at least n calls have been made; false on timeout.
    bool WaitForCalls(size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;

    APIRET QueryPathInfo(PCSZ path, ULONG level, PVOID buf, ULONG cb) override;
    APIRET SetDefaultDisk(ULONG disknum) override;
    APIRET SetCurrentDir(PCSZ dir) override;
    APIRET QueryCurrentDir(ULONG disknum, PBYTE buf, PULONG pcb) override;
    APIRET Beep(ULONG freq, ULONG dur) override;
    APIRET QueryModuleName(HMODULE hmod, ULONG cb, PCHAR buf) override;

private:
    void RecordLocked(std::string call);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, PathAnswer> table_;
    PathAnswer default_answer_{ERROR_FILE_NOT_FOUND, FILE_NORMAL};
    APIRET default_disk_rc_ = ERROR_INVALID_DRIVE;
    APIRET current_dir_rc_ = NO_ERROR;
    std::string module_name_ = "/usr/bin/pathmoor";
    std::string current_ = "/";
    std::vector<std::string> calls_;
    std::vector<PathQuery> queries_;
    std::vector<LONG> disks_;
    std::vector<std::string> dirs_;
    std::vector<std::pair<ULONG, ULONG>> beeps_;
};

// Records a deep copy of every STARTDATA it is given.
class RecordingSession final : public SessionService {
public:
    // One session start. Text fields are copied (nullopt for a null pointer);
    // the other pointer fields keep only whether they were null. raw is the
    // record as given: its pointers must not be followed after the call.
    struct Start {
        STARTDATA raw;
        std::optional<std::string> title;
        std::optional<std::string> name;
        std::optional<std::string> inputs;
        std::optional<std::string> iconFile;
        bool termQNull;
        bool environmentNull;
        bool objectBufferNull;
        bool sessionIdOutGiven;
        bool pidOutGiven;
    };

    void SetResult(APIRET rc);
    // Forgets the result set and every recorded start.
    void Reset();
    std::vector<Start> Starts() const;
    size_t StartCount() const;
    bool WaitForStarts(size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;

    APIRET StartSession(const STARTDATA &sd, PULONG pidSession, PPID ppid) override;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    APIRET rc_ = NO_ERROR;
    ULONG next_id_ = 1;
    std::vector<Start> starts_;
};

// Records alarms, message boxes and the window calls, and gives frames no
// presence on screen: creating one succeeds unless told otherwise, the
// system values are the FLTK host's fixed frame figures, and every window's
// rectangle is the main window's client area, 208 x 77.
class RecordingDisplay final : public DisplayService {
public:
    struct Box {
        std::string text;
        std::string title;
        ULONG id;
        ULONG style;
    };
    struct Frame {
        HWND hwndFrame;
        HWND hwndClient;
        ULONG flCreateFlags;
        std::string title;
        bool iconGiven;  // an RGBA icon with a size came with it
    };
    struct Pos {
        HWND hwnd, behind;
        LONG x, y, cx, cy;
        ULONG fl;
    };
    struct Fill {
        HPS hps;
        RECTL rect;
        LONG color;
    };
    struct Text {
        HPS hps;
        std::string text;
        RECTL rect;
        LONG fore, back;
        ULONG flags;
    };
    // The presentation space BeginPaint gives.
    static constexpr HPS kPaintHps = 0x777;

    // What MessageBox returns (MBID_OK unless set).
    void SetBoxResult(ULONG result);
    // What CreateFrame returns (TRUE unless set).
    void SetCreateFrameResult(BOOL result);
    // Forgets the results set and every recorded call.
    void Reset();
    // Every call in order, alarms and boxes among the window calls, e.g.
    // "Alarm(WA_WARNING)", "MessageBox(TEXT|TITLE)", "CreateFrame(0x...)",
    // "SetWindowPos(0x...)", "DestroyFrame(0x...)"; painting's calls are
    // "BeginPaint", "FillRect", "DrawText(TEXT)" and "EndPaint".
    std::vector<std::string> Calls() const;
    std::vector<ULONG> Alarms() const;
    std::vector<Box> Boxes() const;
    bool WaitForBoxes(size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;
    std::vector<Frame> Frames() const;
    std::vector<HWND> DestroyedFrames() const;
    std::vector<Pos> Positions() const;
    // Whether a SetWindowPos with SWP_SHOW has come.
    bool Shown() const;
    std::vector<LONG> SysValueQueries() const;
    int PaintsBegun() const;
    int PaintsEnded() const;  // EndPaint calls given kPaintHps
    std::vector<Fill> Fills() const;
    std::vector<Text> Texts() const;

    BOOL Alarm(ULONG style) override;
    ULONG MessageBox(PCSZ text, PCSZ title, ULONG id, ULONG style) override;
    BOOL CreateFrame(const FrameSpec &spec) override;
    void DestroyFrame(HWND hwndFrame) override;
    BOOL SetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) override;
    LONG QuerySysValue(LONG iSysValue) override;
    BOOL QueryWindowRect(HWND hwnd, RECTL *rect) override;
    HPS BeginPaint(HWND hwnd) override;
    BOOL EndPaint(HPS hps) override;
    BOOL FillRect(HPS hps, const RECTL &rect, LONG color) override;
    LONG DrawText(HPS hps, LONG cch, PCSZ text, RECTL *rect, LONG fore, LONG back, ULONG flags) override;
    EventPump *FramePump() override { return nullptr; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ULONG box_result_ = MBID_OK;
    BOOL create_frame_result_ = TRUE;
    std::vector<std::string> calls_;
    std::vector<ULONG> alarms_;
    std::vector<Box> boxes_;
    std::vector<Frame> frames_;
    std::vector<HWND> destroyed_;
    std::vector<Pos> positions_;
    bool shown_ = false;
    std::vector<LONG> sys_value_queries_;
    int paints_begun_ = 0;
    int paints_ended_ = 0;
    std::vector<Fill> fills_;
    std::vector<Text> texts_;
};

// The real heap and threads, with failures on demand and counts.
class ScriptedRuntime final : public RuntimeService {
public:
    ScriptedRuntime();

    // Allocation number n (1 for the first one after this runtime was made)
    // and every later one fail; 0 turns failures off.
    void FailMallocsFrom(size_t n) { fail_from_.store(n); }
    // When set, every thread start fails.
    std::atomic<bool> fail_thread_start{false};

    size_t MallocCalls() const { return malloc_calls_.load(); }  // attempts, failed ones included
    size_t FailedMallocs() const { return failed_mallocs_.load(); }
    size_t Frees() const { return frees_.load(); }
    size_t ThreadStarts() const { return thread_starts_.load(); }  // successful ones
    // Blocks obtained here and not yet released, with their sizes.
    std::vector<size_t> LiveBlockSizes() const;
    size_t LiveBlocks() const;
    // The sizes asked for, in order, failed requests included.
    std::vector<size_t> RequestedSizes() const;

    int BeginThread(void (*start)(void *), ULONG cbStack, void *arg) override;
    void *Malloc(size_t cb) override;
    void Free(void *p) override;

private:
    RuntimeService *base_;  // the runtime that was installed before: real threads
    std::atomic<size_t> fail_from_{0};
    std::atomic<size_t> malloc_calls_{0};
    std::atomic<size_t> failed_mallocs_{0};
    std::atomic<size_t> frees_{0};
    std::atomic<size_t> thread_starts_{0};
    mutable std::mutex mutex_;
    std::map<void *, size_t> live_;
    std::vector<size_t> requested_;
};

// Records the calls that hand a message on or take something down
// (host.h, CallObserver), on every thread, in the order they began.
class RecordingCalls final : public CallObserver {
public:
    struct Call {
        std::string api;
        uintptr_t arg1, arg2;
        std::thread::id thread;
        bool operator==(const Call &o) const { return api == o.api && arg1 == o.arg1 && arg2 == o.arg2; }
    };
    // The calls made on one thread, in order; the thread is not compared.
    std::vector<Call> On(std::thread::id thread) const;
    void Reset();

    void Called(PCSZ api, uintptr_t arg1, uintptr_t arg2) override;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};
// Shows a call as a test's message does: WinPostMsg(0x2a, 0x1000).
std::ostream &operator<<(std::ostream &os, const RecordingCalls::Call &call);

inline void InstallService(KernelService *s) { SetKernelService(s); }
inline void InstallService(SessionService *s) { SetSessionService(s); }
inline void InstallService(DisplayService *s) { SetDisplayService(s); }
inline void InstallService(RuntimeService *s) { SetRuntimeService(s); }
inline void InstallService(CallObserver *s) { SetCallObserver(s); }

// Owns a double, installs it for its lifetime and puts the null service
// back when it goes out of scope.
template <class T>
class ScopedService {
public:
    template <class... Args>
    explicit ScopedService(Args &&...args) : service_(std::forward<Args>(args)...) {
        InstallService(&service_);
    }
    ~ScopedService() { InstallService(static_cast<T *>(nullptr)); }
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;

    T &operator*() { return service_; }
    T *operator->() { return &service_; }
    T &get() { return service_; }

private:
    T service_;
};

}  // namespace pm::testing
