// The errno table: its codes, and that docs/errors.md lists every entry;
// the words the error box gives for each code the kernel answers.
#include "posix/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "launch/launch.h"
#include "platform/doscalls.h"
#include "platform/sesmgr.h"

namespace {

using pm::posix::ApiretFromErrno;
using pm::posix::ErrnoTable;

TEST(ErrnoTable, MapsTheErrnosPathQueriesMeet) {
    struct Case {
        int err;
        APIRET rc;
    };
    const Case cases[] = {
        {0, NO_ERROR},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ELOOP, ERROR_TOO_MANY_LINKS},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EIO, ERROR_GEN_FAILURE},
        // Anything the table does not know is a general failure.
        {EXDEV, ERROR_GEN_FAILURE},
        {-1, ERROR_GEN_FAILURE},
    };
    for (const auto &c : cases) EXPECT_EQ(ApiretFromErrno(c.err), c.rc) << c.err;
}

TEST(ErrnoTable, HasEachErrnoOnceAndNoSuccess) {
    std::set<int> seen;
    for (const auto &m : ErrnoTable()) {
        EXPECT_TRUE(seen.insert(m.err).second) << m.name;
        EXPECT_NE(m.err, 0) << m.name;
        EXPECT_NE(m.rc, NO_ERROR) << m.name;
        EXPECT_EQ(ApiretFromErrno(m.err), m.rc) << m.name;
    }
}

std::string ErrorsDoc() {
    std::ifstream in(PATHMOOR_SOURCE_DIR "/docs/errors.md");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ErrnoTable, IsDocumented) {
    const std::string doc = ErrorsDoc();
    ASSERT_FALSE(doc.empty()) << "docs/errors.md is missing";
    for (const auto &m : ErrnoTable()) {
        // Each errno appears in the row of its code: "| code | NAME | ... ENOENT ...".
        const std::string code = "| " + std::to_string(m.rc) + " |";
        size_t row = doc.find(code);
        ASSERT_NE(row, std::string::npos) << "code " << m.rc << " has no row";
        bool found = false;
        for (; row != std::string::npos && !found; row = doc.find(code, row + 1)) {
            const std::string line = doc.substr(row, doc.find('\n', row) - row);
            found = line.find(std::string("`") + m.name + "`") != std::string::npos;
        }
        EXPECT_TRUE(found) << m.name << " is not listed in the row of code " << m.rc;
    }
}

// The error box's second line names the object and the reason: every code
// the kernel answers (from an errno or of its own) has words of its own, not
// the words for a code nobody knows, and docs/errors.md gives them in the
// code's row.
TEST(ErrorReason, EveryCodeTheKernelAnswersHasItsWordsAndTheDocsGiveThem) {
    std::set<APIRET> codes = {ERROR_INVALID_HANDLE,       ERROR_INVALID_DRIVE,   ERROR_NOT_SUPPORTED,
                              ERROR_BAD_NETPATH,          ERROR_BUFFER_OVERFLOW, ERROR_INSUFFICIENT_BUFFER,
                              ERROR_INVALID_NAME,         ERROR_INVALID_LEVEL,   ERROR_FILENAME_EXCED_RANGE,
                              ERROR_SMG_START_FAILED,     ERROR_SMG_NO_DISPLAY};
    for (const auto &m : ErrnoTable()) codes.insert(m.rc);
    const std::string unknown = ErrorReason(0xDEAD);
    const std::string doc = ErrorsDoc();
    for (APIRET rc : codes) {
        const std::string reason = ErrorReason(rc);
        EXPECT_NE(reason, unknown) << "code " << rc;
        EXPECT_FALSE(reason.empty()) << "code " << rc;
        const std::string code = "| " + std::to_string(rc) + " |";
        size_t row = doc.find(code);
        ASSERT_NE(row, std::string::npos) << "code " << rc << " has no row";
        const std::string line = doc.substr(row, doc.find('\n', row) - row);
        EXPECT_NE(line.find("\"" + reason + "\""), std::string::npos) << "the row of code " << rc << " does not give \""
                                                                  << reason << "\"";
    }
    EXPECT_NE(doc.find("\"" + unknown + "\""), std::string::npos) << "the docs do not give the words for other codes";
}

}  // namespace
