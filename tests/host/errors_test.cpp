// The errno table: its codes, and that docs/errors.md lists every entry.
#include "posix/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

TEST(ErrnoTable, IsDocumented) {
    std::ifstream in(PATHMOOR_SOURCE_DIR "/docs/errors.md");
    ASSERT_TRUE(in) << "docs/errors.md is missing";
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string doc = ss.str();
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

}  // namespace
