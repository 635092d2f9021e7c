/*
 * Records each service call a test provokes and answers it with a result the test chose
 * beforehand. The service methods append to lists under the object's mutex, some also wake waiting
 * tests through changed_, and the getters return copies, so a test can read them while another
 * thread is still calling. The Reset methods clear the records and put configured answers back to
 * their defaults. ScriptedRuntime differs: it really allocates and starts threads, but keeps count
 * of both and can be told to make them fail.
 */
#include "platform/testing/doubles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pm::testing {
namespace {

// A handle or a pointer as the records show it: 0x and hexadecimal digits.
std::string Hex(uintptr_t value) {
    // Room for "0x", two digits a byte and the terminating zero: 2 + 16 + 1 = 19 characters for an
    // 8-byte value.
    char sz[2 + 2 * sizeof value + 1];
    std::snprintf(sz, sizeof sz, "0x%jx", static_cast<uintmax_t>(value));
    return sz;
}

}  // namespace

// RecordingKernel

void RecordingKernel::Reset() {
    // Counts restart from zero, so WaitForCalls(1) after a Reset waits for a call made after it.
    std::lock_guard lock(mutex_);
    table_.clear();
    // By default a path without an entry is not found and a change of disk fails, while a change
    // of directory succeeds.
    default_answer_ = PathAnswer{ERROR_FILE_NOT_FOUND, FILE_NORMAL};
    default_disk_rc_ = ERROR_INVALID_DRIVE;
    current_dir_rc_ = NO_ERROR;
    module_name_ = "/usr/bin/pathmoor";
    current_ = "/";
    calls_.clear();
    queries_.clear();
    disks_.clear();
    dirs_.clear();
    beeps_.clear();
}

// The path is kept as given, with nothing normalised: "/tmp" and "/tmp/" are two entries. Setting
// the same path again replaces its answer.
void RecordingKernel::SetPath(const std::string &path, APIRET rc, ULONG attrFile) {
    std::lock_guard lock(mutex_);
    table_[path] = PathAnswer{rc, attrFile};
}

// Covers the paths that SetPath has not named. With NO_ERROR they all exist, with these
// attributes.
void RecordingKernel::SetDefaultAnswer(APIRET rc, ULONG attrFile) {
    std::lock_guard lock(mutex_);
    default_answer_ = PathAnswer{rc, attrFile};
}

void RecordingKernel::SetDefaultDiskResult(APIRET rc) {
    std::lock_guard lock(mutex_);
    default_disk_rc_ = rc;
}

void RecordingKernel::SetCurrentDirResult(APIRET rc) {
    std::lock_guard lock(mutex_);
    current_dir_rc_ = rc;
}

void RecordingKernel::SetModuleName(const std::string &name) {
    std::lock_guard lock(mutex_);
    module_name_ = name;
}

// Moves the directory that QueryCurrentDir reports without leaving a call in the records.
void RecordingKernel::SetCurrent(const std::string &dir) {
    std::lock_guard lock(mutex_);
    current_ = dir;
}

// Holds the calls of all methods in one sequence, so a test can check order across them; the other
// getters hold one method's arguments each.
std::vector<std::string> RecordingKernel::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordingKernel::PathQuery> RecordingKernel::Queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

std::vector<LONG> RecordingKernel::DefaultDisks() const {
    std::lock_guard lock(mutex_);
    return disks_;
}

std::vector<std::string> RecordingKernel::CurrentDirs() const {
    std::lock_guard lock(mutex_);
    return dirs_;
}

std::vector<std::pair<ULONG, ULONG>> RecordingKernel::Beeps() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

// n is the total since the last Reset, not a number of further calls. Calls already made count, so
// the wait can return at once; false means the time ran out first.
bool RecordingKernel::WaitForCalls(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
}

// The caller must already hold mutex_, as this takes no lock. A test woken here gets the mutex
// only once the calling method has returned, so it also sees what that method changes after
// recording.
void RecordingKernel::RecordLocked(std::string call) {
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

APIRET RecordingKernel::QueryPathInfo(PCSZ path, ULONG level, PVOID buf, ULONG cb) {
    std::lock_guard lock(mutex_);
    // A null path is recorded and looked up as an empty one. The record is made before the
    // arguments are checked, so rejected calls appear in Queries() and Calls() too.
    std::string p = path ? path : "";
    queries_.push_back(PathQuery{p, level, cb});
    RecordLocked("QueryPathInfo(" + p + ")");
    // Wrong arguments fail as the real kernel would, so a caller that passes
    // them cannot pass a test by accident.
    if (level != FIL_STANDARD) return ERROR_INVALID_PARAMETER;
    if (cb < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    auto it = table_.find(p);
    const PathAnswer answer = it != table_.end() ? it->second : default_answer_;
    // On an error buf is left untouched.
    if (answer.rc != NO_ERROR) return answer.rc;
    // Only attrFile carries information; the sizes and dates the caller gets are zero.
    FILESTATUS3 fs{};
    fs.attrFile = answer.attrFile;
    std::memcpy(buf, &fs, sizeof fs);
    return NO_ERROR;
}

APIRET RecordingKernel::SetDefaultDisk(ULONG disknum) {
    std::lock_guard lock(mutex_);
    // Recorded as signed, so a caller that passes -1 through the unsigned parameter shows up as -1
    // in both lists.
    const LONG n = static_cast<LONG>(disknum);
    disks_.push_back(n);
    RecordLocked("SetDefaultDisk(" + std::to_string(n) + ")");
    return default_disk_rc_;
}

APIRET RecordingKernel::SetCurrentDir(PCSZ dir) {
    std::lock_guard lock(mutex_);
    std::string d = dir ? dir : "";
    dirs_.push_back(d);
    RecordLocked("SetCurrentDir(" + d + ")");
    // Only a successful change moves current_, and the text is taken as it is: "sub" makes the
    // current directory "sub", not a path below the old one.
    if (current_dir_rc_ == NO_ERROR && !d.empty()) current_ = d;
    return current_dir_rc_;
}

APIRET RecordingKernel::QueryCurrentDir(ULONG disknum, PBYTE buf, PULONG pcb) {
    std::lock_guard lock(mutex_);
    RecordLocked("QueryCurrentDir(" + std::to_string(disknum) + ")");
    if (disknum != 0) return ERROR_INVALID_DRIVE;
    // The size includes the terminating zero. For "/usr" with *pcb at 4, 5 > 4 fails and *pcb
    // becomes 5, so the caller can retry with a buffer that fits. On success *pcb keeps the
    // caller's value.
    if (current_.size() + 1 > *pcb) {
        *pcb = static_cast<ULONG>(current_.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buf, current_.c_str(), current_.size() + 1);
    return NO_ERROR;
}

APIRET RecordingKernel::Beep(ULONG freq, ULONG dur) {
    std::lock_guard lock(mutex_);
    beeps_.emplace_back(freq, dur);
    RecordLocked("Beep(" + std::to_string(freq) + "," + std::to_string(dur) + ")");
    return NO_ERROR;
}

APIRET RecordingKernel::QueryModuleName(HMODULE, ULONG cb, PCHAR buf) {
    std::lock_guard lock(mutex_);
    RecordLocked("QueryModuleName(" + std::to_string(cb) + ")");
    // The default name has 17 characters and so needs cb of at least 18. Unlike QueryCurrentDir,
    // this does not report the size needed.
    if (module_name_.size() + 1 > cb) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buf, module_name_.c_str(), module_name_.size() + 1);
    return NO_ERROR;
}

// RecordingSession

void RecordingSession::SetResult(APIRET rc) {
    std::lock_guard lock(mutex_);
    rc_ = rc;
}

// next_id_ is not reset, so ids handed out after a Reset do not repeat those from before it.
void RecordingSession::Reset() {
    std::lock_guard lock(mutex_);
    rc_ = NO_ERROR;
    starts_.clear();
}

std::vector<RecordingSession::Start> RecordingSession::Starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

size_t RecordingSession::StartCount() const {
    std::lock_guard lock(mutex_);
    return starts_.size();
}

// Failed starts count as well, since StartSession records before it looks at rc_.
bool RecordingSession::WaitForStarts(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return starts_.size() >= n; });
}

namespace {
// Keeps a null pointer (nullopt) apart from an empty string, and copies the text because the
// caller's buffer may be gone when the test reads it.
std::optional<std::string> CopyText(PCSZ p) {
    if (p == nullptr) return std::nullopt;
    return std::string(p);
}
}  // namespace

APIRET RecordingSession::StartSession(const STARTDATA &sd, PULONG pidSession, PPID ppid) {
    std::lock_guard lock(mutex_);
    Start s{};
    // A shallow copy: its pointers still lead to the caller's memory, so after the call the texts
    // should be read from the copied fields below.
    s.raw = sd;
    s.title = CopyText(sd.PgmTitle);
    s.name = CopyText(sd.PgmName);
    s.inputs = CopyText(sd.PgmInputs);
    s.iconFile = CopyText(sd.IconFile);
    s.termQNull = sd.TermQ == nullptr;
    s.environmentNull = sd.Environment == nullptr;
    s.objectBufferNull = sd.ObjectBuffer == nullptr;
    s.sessionIdOutGiven = pidSession != nullptr;
    s.pidOutGiven = ppid != nullptr;
    starts_.push_back(std::move(s));
    changed_.notify_all();
    // A failed start leaves both outputs untouched and uses up no id. The process id follows from
    // the session id: session 3 gets process 1003.
    if (rc_ == NO_ERROR) {
        if (pidSession) *pidSession = next_id_;
        if (ppid) *ppid = 1000 + next_id_;
        ++next_id_;
    }
    return rc_;
}

// RecordingDisplay

void RecordingDisplay::SetBoxResult(ULONG result) {
    std::lock_guard lock(mutex_);
    box_result_ = result;
}

void RecordingDisplay::SetCreateFrameResult(BOOL result) {
    std::lock_guard lock(mutex_);
    create_frame_result_ = result;
}

void RecordingDisplay::Reset() {
    std::lock_guard lock(mutex_);
    // By default a message box is answered with OK and creating a frame succeeds.
    box_result_ = MBID_OK;
    create_frame_result_ = TRUE;
    calls_.clear();
    alarms_.clear();
    boxes_.clear();
    frames_.clear();
    destroyed_.clear();
    positions_.clear();
    shown_ = false;
    sys_value_queries_.clear();
    paints_begun_ = paints_ended_ = 0;
    fills_.clear();
    texts_.clear();
}

std::vector<std::string> RecordingDisplay::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ULONG> RecordingDisplay::Alarms() const {
    std::lock_guard lock(mutex_);
    return alarms_;
}

std::vector<RecordingDisplay::Box> RecordingDisplay::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

// Only Alarm and MessageBox notify changed_. An alarm wakes this wait, but the box count sends it
// back to sleep. A wait on another list would need the methods that fill it to notify as well.
bool RecordingDisplay::WaitForBoxes(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return boxes_.size() >= n; });
}

std::vector<RecordingDisplay::Frame> RecordingDisplay::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<HWND> RecordingDisplay::DestroyedFrames() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

std::vector<RecordingDisplay::Pos> RecordingDisplay::Positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
}

bool RecordingDisplay::Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<LONG> RecordingDisplay::SysValueQueries() const {
    std::lock_guard lock(mutex_);
    return sys_value_queries_;
}

int RecordingDisplay::PaintsBegun() const {
    std::lock_guard lock(mutex_);
    return paints_begun_;
}

int RecordingDisplay::PaintsEnded() const {
    std::lock_guard lock(mutex_);
    return paints_ended_;
}

std::vector<RecordingDisplay::Fill> RecordingDisplay::Fills() const {
    std::lock_guard lock(mutex_);
    return fills_;
}

std::vector<RecordingDisplay::Text> RecordingDisplay::Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

BOOL RecordingDisplay::Alarm(ULONG style) {
    std::lock_guard lock(mutex_);
    // The one style with a name here is spelled out; any other appears as its number.
    calls_.push_back(style == WA_WARNING ? "Alarm(WA_WARNING)" : "Alarm(" + std::to_string(style) + ")");
    alarms_.push_back(style);
    changed_.notify_all();
    return TRUE;
}

ULONG RecordingDisplay::MessageBox(PCSZ text, PCSZ title, ULONG id, ULONG style) {
    std::lock_guard lock(mutex_);
    boxes_.push_back(Box{text ? text : "", title ? title : "", id, style});
    // Built from the stored copies, where null has become empty: text "x" with a null title gives
    // "MessageBox(x|)".
    calls_.push_back("MessageBox(" + boxes_.back().text + "|" + boxes_.back().title + ")");
    changed_.notify_all();
    return box_result_;
}

BOOL RecordingDisplay::CreateFrame(const FrameSpec &spec) {
    std::lock_guard lock(mutex_);
    calls_.push_back("CreateFrame(" + Hex(spec.hwndFrame) + ")");
    // The frame is recorded even when the configured result is FALSE. Of the icon only its
    // presence is kept: pixels given and both dimensions above zero.
    frames_.push_back(Frame{spec.hwndFrame, spec.hwndClient, spec.flCreateFlags, spec.title ? spec.title : "",
                            spec.iconRgba != nullptr && spec.cxIcon > 0 && spec.cyIcon > 0});
    return create_frame_result_;
}

void RecordingDisplay::DestroyFrame(HWND hwndFrame) {
    std::lock_guard lock(mutex_);
    calls_.push_back("DestroyFrame(" + Hex(hwndFrame) + ")");
    destroyed_.push_back(hwndFrame);
}

BOOL RecordingDisplay::SetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    std::lock_guard lock(mutex_);
    calls_.push_back("SetWindowPos(" + Hex(hwnd) + ")");
    positions_.push_back(Pos{hwnd, hwndInsertBehind, x, y, cx, cy, fl});
    // Stays true until Reset; no later position call or DestroyFrame clears it.
    if (fl & SWP_SHOW) shown_ = true;
    return TRUE;
}

LONG RecordingDisplay::QuerySysValue(LONG iSysValue) {
    std::lock_guard lock(mutex_);
    // Goes into its own list only, not into Calls(). The fixed sizes below make layout arithmetic
    // give the same numbers on every machine; a value not listed is 0.
    sys_value_queries_.push_back(iSysValue);
    switch (iSysValue) {
    case SV_CXDLGFRAME: return 4;
    case SV_CYDLGFRAME: return 4;
    case SV_CYTITLEBAR: return 18;
    case SV_CYMENU: return 18;
    default: return 0;
    }
}

BOOL RecordingDisplay::QueryWindowRect(HWND, RECTL *rect) {
    // The same rectangle for every window. No lock is needed, as no member is read or written.
    if (rect != nullptr) *rect = RECTL{0, 0, 208, 77};
    return TRUE;
}

HPS RecordingDisplay::BeginPaint(HWND) {
    std::lock_guard lock(mutex_);
    calls_.push_back("BeginPaint");
    ++paints_begun_;
    return kPaintHps;
}

BOOL RecordingDisplay::EndPaint(HPS hps) {
    std::lock_guard lock(mutex_);
    calls_.push_back("EndPaint");
    // Ending with a handle other than the one BeginPaint gave is logged but not counted, so
    // PaintsEnded() then falls behind PaintsBegun().
    if (hps == kPaintHps) ++paints_ended_;
    return TRUE;
}

BOOL RecordingDisplay::FillRect(HPS hps, const RECTL &rect, LONG color) {
    std::lock_guard lock(mutex_);
    calls_.push_back("FillRect");
    fills_.push_back(Fill{hps, rect, color});
    return TRUE;
}

LONG RecordingDisplay::DrawText(HPS hps, LONG cch, PCSZ text, RECTL *rect, LONG fore, LONG back, ULONG flags) {
    std::lock_guard lock(mutex_);
    // A negative count means the text runs to its terminating zero.
    size_t len = cch < 0 ? std::strlen(text) : static_cast<size_t>(cch);
    // Exactly len bytes are kept: cch 3 with "abcdef" records "abc". Both text and rect are read
    // without a null check, so the caller must pass them.
    texts_.push_back(Text{hps, std::string(text, len), *rect, fore, back, flags});
    calls_.push_back("DrawText(" + texts_.back().text + ")");
    return static_cast<LONG>(len);
}

// RecordingCalls

std::vector<RecordingCalls::Call> RecordingCalls::On(std::thread::id thread) const {
    // Keeps the order of one thread's calls, so a test can check it whatever other threads did in
    // between.
    std::lock_guard lock(mutex_);
    std::vector<Call> calls;
    for (const Call &c : calls_) {
        if (c.thread == thread) calls.push_back(c);
    }
    return calls;
}

void RecordingCalls::Reset() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void RecordingCalls::Called(PCSZ api, uintptr_t arg1, uintptr_t arg2) {
    std::lock_guard lock(mutex_);
    // The arguments are kept as plain numbers and never followed, so a pointer among them may be
    // stale when the test reads it.
    calls_.push_back(Call{api ? api : "", arg1, arg2, std::this_thread::get_id()});
}

std::ostream &operator<<(std::ostream &os, const RecordingCalls::Call &call) {
    // An api "Open" with arguments 1 and 255 prints as "Open(0x1, 0xff)".
    return os << call.api << "(" << Hex(call.arg1) << ", " << Hex(call.arg2) << ")";
}

// ScriptedRuntime

ScriptedRuntime::ScriptedRuntime() : base_(&Runtime()) {}

std::vector<size_t> ScriptedRuntime::LiveBlockSizes() const {
    std::lock_guard lock(mutex_);
    std::vector<size_t> sizes;
    // The order is that of live_, which is keyed by address, so it need not match the order of
    // allocation.
    for (const auto &[p, cb] : live_) sizes.push_back(cb);
    return sizes;
}

size_t ScriptedRuntime::LiveBlocks() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

std::vector<size_t> ScriptedRuntime::RequestedSizes() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

int ScriptedRuntime::BeginThread(void (*start)(void *), ULONG cbStack, void *arg) {
    // A scripted failure returns -1, the value that means no thread, without reaching the real
    // runtime.
    if (fail_thread_start.load()) return -1;
    // base_ is the runtime that was in place when this object was built, so the call does not come
    // back here once this object has taken its place.
    int tid = base_->BeginThread(start, cbStack, arg);
    if (tid != -1) ++thread_starts_;
    return tid;
}

void *ScriptedRuntime::Malloc(size_t cb) {
    std::lock_guard lock(mutex_);
    // Failed requests are counted and listed too, so the numbering follows what the caller asked
    // for.
    const size_t n = ++malloc_calls_;
    requested_.push_back(cb);
    const size_t from = fail_from_.load();
    // With fail_from_ at 3, requests 1 and 2 succeed and the third and all later ones fail. Zero
    // turns scripted failure off.
    if (from != 0 && n >= from) {
        ++failed_mallocs_;
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failure, so one byte is taken instead;
    // live_ still records the 0 asked for.
    void *p = std::malloc(cb == 0 ? 1 : cb);
    if (p == nullptr) {
        ++failed_mallocs_;
        return nullptr;
    }
    live_[p] = cb;
    return p;
}

void ScriptedRuntime::Free(void *p) {
    // Freeing null is allowed and not counted in frees_.
    if (p == nullptr) return;
    std::lock_guard lock(mutex_);
    ++frees_;
    // The entry goes before the block, under one lock. Otherwise a Malloc on another thread could
    // be given the same address and have its new entry erased.
    live_.erase(p);
    std::free(p);
}

}  // namespace pm::testing
