// Fuzzes the target-directory resolution, ChangeToPathDir, against the
// recording kernel double. The first input byte picks the path query's
// answer (a directory, a file, or a failure with the code in the next four
// bytes); the rest is the path, in a heap block exactly as long as it, so a
// write past it shows under the address sanitizer. The buffer must end up as
// the trimmed path, or for a file its drive and directory, and the kernel
// must be asked exactly the calls that belong to the answer, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launch/launch.h"
#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "platform/testing/doubles.h"

namespace {

using pm::testing::RecordingDisplay;
using pm::testing::RecordingKernel;

void Check(bool ok) {
    if (!ok) std::abort();
}

// One trailing separator goes, unless it is the whole path (the root).
std::string TrimOne(std::string s) {
    if (s.size() > 1 && s.back() == CHTRIMSEPARATOR) s.pop_back();
    return s;
}

// The drive and directory of a path that is not a directory, worked out
// without SplitPath.
std::string DriveAndDir(const std::string &path, char *chDrive) {
    std::string head = path.substr(0, SPLIT_MAXDIR - 1);
    std::string drive;
    if (head.size() >= 2 && head[1] != '\0' && std::strchr(SZDRIVESEPARATORS, head[1]) != nullptr)
        drive = head.substr(0, 2);
    std::string rest = head.substr(drive.size());
    size_t sep = rest.find_last_of(SZPATHSEPARATORS);
    std::string dir = sep == std::string::npos ? std::string() : rest.substr(0, sep + 1);
    std::string last = sep == std::string::npos ? rest : rest.substr(sep + 1);
    if (last == "." || last == "..") dir = rest;
    dir = dir.substr(0, SPLIT_MAXDIR - 1);
    *chDrive = drive.empty() ? '\0' : drive[0];
    return TrimOne(drive + dir);
}

LONG DriveNumber(char ch) {
    LONG code = static_cast<unsigned char>(ch);
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    return code - 65 + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static RecordingKernel *kernel = [] {
        auto *k = new RecordingKernel;
        pm::SetKernelService(k);
        return k;
    }();
    static RecordingDisplay *display = [] {
        auto *d = new RecordingDisplay;
        pm::SetDisplayService(d);
        return d;
    }();
    if (size < 1) return 0;
    kernel->Reset();
    display->Reset();

    const uint8_t mode = data[0] % 3;
    APIRET rc = NO_ERROR;
    size_t at = 1;
    if (mode == 2) {
        if (size < 5) return 0;
        std::memcpy(&rc, data + 1, 4);
        if (rc == NO_ERROR) rc = ERROR_FILE_NOT_FOUND;
        at = 5;
    }
    kernel->SetDefaultAnswer(rc, mode == 0 ? FILE_DIRECTORY : FILE_NORMAL);

    std::string path(reinterpret_cast<const char *>(data + at), size - at);
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
    std::unique_ptr<char[]> buf(new char[path.size() + 1]);
    std::memcpy(buf.get(), path.c_str(), path.size() + 1);

    ChangeToPathDir(buf.get());
    const std::string result(buf.get());
    const std::string trimmed = TrimOne(path);
    const std::vector<std::string> calls = kernel->Calls();

    Check(result.size() <= path.size());
    Check(path.compare(0, result.size(), result) == 0);
    Check(kernel->Queries().size() == 1 && kernel->Queries()[0].path == trimmed);
    Check(kernel->Queries()[0].level == FIL_STANDARD && kernel->Queries()[0].cb == sizeof(FILESTATUS3));

    if (mode == 2) {
        // The error is shown once, with the code as a signed number, and
        // nothing is changed.
        Check(result == trimmed);
        Check(calls.size() == 1);
        const auto boxes = display->Boxes();
        Check(boxes.size() == 1 && display->Alarms().size() == 1);
        // The code's line, then the object and the reason in words.
        const std::string first =
            "DosQueryPathInfo error: return code = " + std::to_string(static_cast<long>(static_cast<LONG>(rc))) + "\n";
        const std::string reason = std::string(": ") + ErrorReason(rc);
        const std::string &text = boxes[0].text;
        Check(text.size() > first.size() + reason.size() && text.compare(0, first.size(), first) == 0 &&
              text.compare(text.size() - reason.size(), reason.size(), reason) == 0 &&
              text.find('\n', first.size()) == std::string::npos);
        Check(boxes[0].style == (MB_OK | MB_MOVEABLE) && boxes[0].id == 1);
        return 0;
    }

    char chDrive = trimmed.empty() ? '\0' : trimmed[0];
    const std::string expected = mode == 0 ? trimmed : DriveAndDir(trimmed, &chDrive);
    Check(result == expected);
    Check(display->Boxes().empty() && display->Alarms().empty());
    // The drive first, then the directory, and nothing else.
    Check(calls.size() == 3);
    Check(kernel->DefaultDisks() == std::vector<LONG>{DriveNumber(chDrive)});
    Check(kernel->CurrentDirs() == std::vector<std::string>{expected});
    Check(calls[1].rfind("SetDefaultDisk(", 0) == 0 && calls[2].rfind("SetCurrentDir(", 0) == 0);
    return 0;
}
