#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/urilist.h"

namespace {

using Paths = std::vector<std::string>;

struct UriCase {
    std::string data;
    Paths want;
};

// Every case reads with the host name "box".
TEST(ReadDroppedPaths, UriListLinesAndPlainPaths) {
    const UriCase cases[] = {
        // Accepted forms of a local file URI; host names compare without case.
        {"file:///home/ann/notes.txt", {"/home/ann/notes.txt"}},
        {"file://localhost/home/ann", {"/home/ann"}},
        {"file://LocalHost/home/ann", {"/home/ann"}},
        {"file://box/srv/data/", {"/srv/data/"}},
        {"FILE://BOX/srv", {"/srv"}},
        {"file:///", {"/"}},
        // Line breaks: CRLF, LF, a final one or none, a list cut after CR.
        {"file:///a\r\nfile:///b\r\n", {"/a", "/b"}},
        {"file:///a\nfile:///b", {"/a", "/b"}},
        {"file:///a\r", {"/a"}},
        // Comments and empty lines are no objects; '#' counts only first.
        {"# from a file manager\r\n\r\nfile:///a\r\n#file:///b\r\n", {"/a"}},
        // The minimal form, one slash and no host (RFC 8089).
        {"file:/etc", {"/etc"}},
        {"file:/", {"/"}},
        {"FILE:/tmp/a%20b", {"/tmp/a b"}},
        {"file:etc", {""}},
        {"file:", {""}},
        // A literal '?' or '#' begins the query or the fragment; names
        // carry them escaped.
        {"file:///x#y", {"/x"}},
        {"file:///x?y=1#z", {"/x"}},
        {"file:/x?", {"/x"}},
        {"file:///what%3F/%23tag", {"/what?/#tag"}},
        {"file://localhost/a?b/c", {"/a"}},
        {"file://localhost?q", {""}},
        {"file://localhost#f", {""}},
        {"file:///a?%zz", {"/a"}},
        // A file manager's copied files: the first line says copy or cut.
        {"copy\nfile:///a\nfile:///b", {"/a", "/b"}},
        {"cut\r\nfile:///a%20b\r\n", {"/a b"}},
        {"copy\n/tmp/x", {"/tmp/x"}},
        {"copy", {}},
        {"move\nfile:///a", {"", "/a"}},
        {"file:///a\ncopy\nfile:///b", {"/a", "", "/b"}},
        // Percent-decoding, once, in either letter case, any byte but 0 and '/'.
        {"file:///tmp/a%20b/%C3%A9t%c3%a9", {"/tmp/a b/\xC3\xA9t\xC3\xA9"}},
        {"file:///tmp/100%2525", {"/tmp/100%25"}},
        {"file:///tmp/%0Aline", {"/tmp/\nline"}},
        {"file:///tmp/%FF", {"/tmp/\xFF"}},
        // Another machine's file is named as such: two slashes and the
        // host as written, then the decoded path; its query is dropped.
        {"file://otherhost/etc\nfile:///a", {"//otherhost/etc", "/a"}},
        {"file://box.example.org/etc", {"//box.example.org/etc"}},
        {"file://localhost:80/etc", {"//localhost:80/etc"}},
        {"file://user@localhost/etc", {"//user@localhost/etc"}},
        {"file://Other/a%20b?x#y", {"//Other/a b"}},
        {"file://otherhost/", {"//otherhost/"}},
        // So is a UNC path written after an empty host.
        {"file:////server/share", {"//server/share"}},
        {std::string("file://oth\0er/a", 15), {""}},
        {"file://otherhost/a%2Fb", {""}},
        // A place of another scheme is kept as its URI, as written, for
        // the desktop to find its local folder.
        {"http://box/etc", {"http://box/etc"}},
        {"smb://server/share", {"smb://server/share"}},
        {"trash:///notes%20old\r\nfile:///a", {"trash:///notes%20old", "/a"}},
        {"x-caja-desktop:///home", {"x-caja-desktop:///home"}},
        {"tar:/home/ann/a.tar/dir", {"tar:/home/ann/a.tar/dir"}},
        {"recent:///4bd2?x#y", {"recent:///4bd2?x#y"}},
        {"Sftp+x.y-z://h/", {"Sftp+x.y-z://h/"}},
        {"copy\ncomputer:///", {"computer:///"}},
        // Text that is not such a URI names no file: no scheme, a scheme
        // without a slash behind it, a space, a control character, a zero.
        {"mailto:ann@box", {""}},
        {"Note: read me", {""}},
        {"1trash:///x", {""}},
        {"tr ash:///x", {""}},
        {"trash:///a b", {""}},
        {"trash:///a\tb", {""}},
        {std::string("trash:///a\0b", 11), {""}},
        {"://x", {""}},
        // Items that name no file keep their place in the list.
        {"file://localhost", {""}},
        {"file://otherhost", {""}},
        {"file:///a%2Fb", {""}},
        {"file:///a%2fb", {""}},
        {"file:///a%00b", {""}},
        {"file:///a%", {""}},
        {"file:///a%4", {""}},
        {"file:///a%zz", {""}},
        {"file:///a%4g", {""}},
        {std::string("file:///a\0b", 11), {""}},
        {"hello world", {""}},
        {"relative/path", {""}},
        {"hello\nworld", {"", ""}},
        // Plain text naming one absolute path: that path, not decoded.
        {"/home/ann/My Files/r%C3%A9sum%C3%A9.txt", {"/home/ann/My Files/r%C3%A9sum%C3%A9.txt"}},
        {"/tmp/x\n", {"/tmp/x"}},
        {"/tmp/x\r\n", {"/tmp/x"}},
        {"/", {"/"}},
        {std::string("/tmp/a\0b", 8), {""}},
        // Plain text of several lines: its first line that is not empty.
        {"/tmp/a\n/tmp/b", {"/tmp/a"}},
        {"\r\n\n/tmp/My Files/a b\r\nsome words\n", {"/tmp/My Files/a b"}},
        {"/tmp/a%20b\nfile:///c", {"/tmp/a%20b"}},
        {"some words\n/tmp/a", {"", ""}},
        {"#/tmp/a\n/tmp/b", {""}},
        // Nothing at all.
        {"", {}},
        {"\r\n\n", {}},
        {"# only a comment\n", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(pm::ReadDroppedPaths(c.data, "box"), c.want) << '"' << c.data << '"';
}

TEST(ReadDroppedPaths, StopsAfterTheObjectsAskedFor) {
    const std::string list = "# c\nfile:///a\nfile://elsewhere/b\nfile:///c\n";
    EXPECT_EQ(pm::ReadDroppedPaths(list, "box", 2), (Paths{"/a", "//elsewhere/b"}));
    EXPECT_EQ(pm::ReadDroppedPaths(list, "box", 0), Paths{});
    EXPECT_EQ(pm::ReadDroppedPaths("/tmp/x", "box", 1), Paths{"/tmp/x"});
    EXPECT_EQ(pm::ReadDroppedPaths("/tmp/x", "box", 0), Paths{});
}

TEST(ReadDroppedPaths, WithoutAHostNameOnlyEmptyAndLocalhostAreLocal) {
    EXPECT_EQ(pm::ReadDroppedPaths("file:///a\nfile://localhost/b\nfile://box/c", ""), (Paths{"/a", "/b", "//box/c"}));
}

TEST(ReadDroppedPaths, ThisMachinesHostNameIsLocal) {
    std::string host = pm::LocalHostName();
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(pm::ReadDroppedPaths("file://" + host + "/var/tmp"), Paths{"/var/tmp"});
    EXPECT_EQ(pm::ReadDroppedPaths("file://not-" + host + "/var/tmp"), Paths{"//not-" + host + "/var/tmp"});
}

}  // namespace
