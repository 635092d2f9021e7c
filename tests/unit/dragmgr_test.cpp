/*
 * Checks how dropped text becomes drag information, and how that record and its string handles are
 * read and released. pm::CreateDropDraginfo splits the text into items, each carrying one handle
 * for its container name and one for its source name; the Drg calls then reach the items by index
 * and the names by handle. Names have to be read before their handles are deleted, and the handles
 * deleted before the record is freed. Live records and handles are counted across the whole
 * process, so the tests compare with the counts taken at their start, not with zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dragmgr.h"
#include "platform/pmdrag.h"

namespace {

using Names = std::vector<std::pair<std::string, std::string>>;

// Reads a handle's text through a buffer of the longest path size and checks that the returned
// count matches the text's length. The buffer starts full of 'x', so an empty result can only come
// from a terminator that the call wrote.
std::string StrName(HSTR h) {
    std::vector<char> buf(CCHMAXPATH, 'x');
    ULONG n = DrgQueryStrName(h, static_cast<ULONG>(buf.size()), buf.data());
    std::string s(buf.data());
    EXPECT_EQ(n, s.size());
    return s;
}

// Reads every item's container and source names, as a drop target would.
Names ItemNames(PDRAGINFO pdinfo) {
    Names names;
    // The loop has no bound of its own: a null item ends it, and the count reached must then agree
    // with cditem.
    for (ULONG i = 0;; ++i) {
        PDRAGITEM item = DrgQueryDragitemPtr(pdinfo, i);
        if (!item) break;
        names.emplace_back(StrName(item->hstrContainerName), StrName(item->hstrSourceName));
    }
    EXPECT_EQ(names.size(), pdinfo->cditem);
    return names;
}

// Gives a drop back in the order the calls need. Freeing makes the pointer invalid, so the handles
// could not be deleted through it afterwards.
void Release(PDRAGINFO pdinfo) {
    EXPECT_TRUE(DrgDeleteDraginfoStrHandles(pdinfo));
    EXPECT_TRUE(DrgFreeDraginfo(pdinfo));
}

// One dropped text and the container and source name expected for each of its items, in order.
struct DropCase {
    std::string data;
    Names want;
};

// The split falls at the last slash once a trailing one is gone, and the container keeps its
// slash: "/home/ann/proj/" gives "/home/ann/" and "proj".
TEST(CreateDropDraginfo, EachObjectGivesItsFolderAndName) {
    const std::string deep(CCHMAXPATH - 1 - 6, 'd');  // "/" + deep + "/name": 4095 bytes
    // A path too long is not cut, since a cut path would name another object. Its item stays, with
    // both names empty.
    const std::string deeper(CCHMAXPATH - 6, 'd');      // one byte more than the buffers hold
    const DropCase cases[] = {
        {"file:///home/ann/notes.txt\r\n", {{"/home/ann/", "notes.txt"}}},
        // A folder gives its parent and its own name, with or without a slash.
        {"file:///home/ann/work", {{"/home/ann/", "work"}}},
        {"file:///home/ann/proj/", {{"/home/ann/", "proj"}}},
        {"file:///top", {{"/", "top"}}},
        {"file:///", {{"/", ""}}},
        {"/", {{"/", ""}}},
        {"file:////", {{"/", ""}}},
        {"/tmp/My Files/\xC3\xA9t\xC3\xA9", {{"/tmp/My Files/", "\xC3\xA9t\xC3\xA9"}}},
        {"file:///a/b\r\nfile:///c/\r\nfile://elsewhere/d\r\n", {{"/a/", "b"}, {"/", "c"}, {"//elsewhere/", "d"}}},
        // Another machine's object keeps its network name, two slashes
        // first, also when only the host is left.
        {"file://otherhost/etc/passwd", {{"//otherhost/etc/", "passwd"}}},
        {"file://otherhost/", {{"//", "otherhost"}}},
        {"just some words", {{"", ""}}},
        {"file:///" + deep + "/name", {{"/" + deep + "/", "name"}}},
        {"file:///" + deeper + "/name", {{"", ""}}},
    };
    for (const auto &c : cases) {
        PDRAGINFO pdinfo = pm::CreateDropDraginfo(c.data);
        ASSERT_NE(pdinfo, nullptr) << c.data;
        EXPECT_TRUE(DrgAccessDraginfo(pdinfo));
        EXPECT_EQ(ItemNames(pdinfo), c.want) << c.data;
        Release(pdinfo);
    }
}

// A place of another scheme keeps its URI whole as its name and is noted as
// one that has no local folder, unless the caller found its local path,
// which then stands for the first object alone.
TEST(CreateDropDraginfo, APlaceIsItsURIUnlessItsLocalPathIsGiven) {
    const std::string longUri = "trash:///" + std::string(CCHMAXPATH - 9, 'n');  // CCHMAXPATH bytes
    struct PlaceCase {
        std::string data, local;
        Names want;
    } const cases[] = {
        {"trash:///notes.txt\r\n", "", {{"", "trash:///notes.txt"}}},
        {"computer:///\r\nsftp://u@h/d/\r\n", "", {{"", "computer:///"}, {"", "sftp://u@h/d/"}}},
        {"trash:///notes.txt\r\n", "/home/ann/.local/share/Trash/files/notes.txt",
         {{"/home/ann/.local/share/Trash/files/", "notes.txt"}}},
        {"x-caja-desktop:///home\r\nrecent:///a1\r\n", "/home/ann", {{"/home/", "ann"}, {"", "recent:///a1"}}},
        // Only a place gives way to a local path, and only an absolute one.
        {"file:///a/b\r\ntrash:///x\r\n", "/c/d", {{"/a/", "b"}, {"", "trash:///x"}}},
        {"trash:///x", "relative", {{"", "trash:///x"}}},
        {longUri, "", {{"", ""}}},
    };
    for (const auto &c : cases) {
        PDRAGINFO pdinfo = pm::CreateDropDraginfo(c.data, c.local);
        ASSERT_NE(pdinfo, nullptr) << c.data;
        EXPECT_EQ(ItemNames(pdinfo), c.want) << c.data;
        Release(pdinfo);
    }
    // The names kept are those of places: a caller's text is a local path.
    EXPECT_TRUE(pm::IsPlaceDropPath("trash:///notes.txt"));
    // These answers rest on the drops made in the loop above. They were all released there, so the
    // note of a place outlives its drag information.
    EXPECT_TRUE(pm::IsPlaceDropPath("sftp://u@h/d"));  // less its trailing slash, as the launch asks
    EXPECT_TRUE(pm::IsPlaceDropPath("computer://"));
    EXPECT_FALSE(pm::IsPlaceDropPath("computer:"));
    EXPECT_FALSE(pm::IsPlaceDropPath("trash:///never-dropped"));
    EXPECT_FALSE(pm::IsPlaceDropPath("/home/ann/notes.txt"));
    EXPECT_FALSE(pm::IsPlaceDropPath(""));
    // This URI was dropped too, but it was too long to become a name, so it was not noted.
    EXPECT_FALSE(pm::IsPlaceDropPath(longUri));
}

TEST(FirstDroppedPlace, NamesTheFirstObjectWhenItIsAPlace) {
    char uri[CCHMAXPATH];
    // The comment line does not count as an object, so the place after it is the first one.
    EXPECT_TRUE(pm::FirstDroppedPlace("# c\r\ntrash:///x\r\nfile:///y\r\n", uri, sizeof uri));
    EXPECT_STREQ(uri, "trash:///x");
    const char *notPlaces[] = {"file:///y\r\ntrash:///x", "/tmp/a", "just words", "file://otherhost/a", ""};
    for (const char *data : notPlaces) {
        EXPECT_FALSE(pm::FirstDroppedPlace(data, uri, sizeof uri)) << data;
        EXPECT_STREQ(uri, "") << data;
    }
    // A URI the buffer cannot hold whole is none.
    EXPECT_FALSE(pm::FirstDroppedPlace("trash:///abcdef", uri, 10));
    EXPECT_STREQ(uri, "");
    EXPECT_FALSE(pm::FirstDroppedPlace("trash:///" + std::string(CCHMAXPATH, 'n'), uri, sizeof uri));
}

// An empty list or one of comments gives null, unlike "just some words" above, which gives an item
// with empty names.
TEST(CreateDropDraginfo, NothingDroppedGivesNoDraginfo) {
    size_t infos = pm::LiveDraginfoCount(), strs = pm::LiveStrHandleCount();
    for (const char *data : {"", "\r\n", "# comment only\r\n"}) EXPECT_EQ(pm::CreateDropDraginfo(data), nullptr) << data;
    EXPECT_EQ(pm::LiveDraginfoCount(), infos);
    EXPECT_EQ(pm::LiveStrHandleCount(), strs);
}

// A drop target may simply join the two names, because the container brings the slash. Inner
// slashes stay as they are: "/a//b" splits into "/a//" and "b".
TEST(CreateDropDraginfo, TheJoinedNamesGiveTheDroppedPathBack) {
    const char *paths[] = {"/home/ann/notes.txt", "/home/ann/work", "/x", "/a b/c d", "/a//b"};
    for (const char *path : paths) {
        PDRAGINFO pdinfo = pm::CreateDropDraginfo(path);
        ASSERT_NE(pdinfo, nullptr);
        Names names = ItemNames(pdinfo);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].first + names[0].second, path);
        EXPECT_EQ(names[0].first.back(), '/');
        Release(pdinfo);
    }
}

TEST(CreateDropDraginfo, AHugeDropKeepsTheItemsACountCanHold) {
    std::string list = "file:///first/item\r\n";
    // With the first entry this makes 70001 objects, more than the 65535 the item count can hold;
    // the last 4466 are left out.
    for (int i = 0; i < 70000; ++i) list += "file:///x\r\n";
    size_t strs = pm::LiveStrHandleCount();
    PDRAGINFO pdinfo = pm::CreateDropDraginfo(list);
    ASSERT_NE(pdinfo, nullptr);
    EXPECT_EQ(pdinfo->cditem, 0xFFFF);
    // Each kept item owns two handles, and the objects left out must not have created any.
    EXPECT_EQ(pm::LiveStrHandleCount(), strs + 2 * 0xFFFF);
    EXPECT_EQ(StrName(DrgQueryDragitemPtr(pdinfo, 0)->hstrContainerName), "/first/");
    // Indexes start at zero, so 0xFFFE is the last item and 0xFFFF is already past the end.
    EXPECT_NE(DrgQueryDragitemPtr(pdinfo, 0xFFFE), nullptr);
    EXPECT_EQ(DrgQueryDragitemPtr(pdinfo, 0xFFFF), nullptr);
    Release(pdinfo);
    EXPECT_EQ(pm::LiveStrHandleCount(), strs);
}

TEST(DrgQueryDragitemPtr, PastTheLastItemOrForAStrangerIsNull) {
    PDRAGINFO pdinfo = pm::CreateDropDraginfo("file:///a\nfile:///b");
    ASSERT_NE(pdinfo, nullptr);
    EXPECT_NE(DrgQueryDragitemPtr(pdinfo, 1), nullptr);
    EXPECT_EQ(DrgQueryDragitemPtr(pdinfo, 2), nullptr);
    EXPECT_EQ(DrgQueryDragitemPtr(pdinfo, 0xFFFFFFFF), nullptr);

    // The copy has the same contents at another address. Every call must refuse it, so a record is
    // known by its pointer and not by what it holds.
    DRAGINFO forged = *pdinfo;
    EXPECT_FALSE(DrgAccessDraginfo(&forged));
    EXPECT_EQ(DrgQueryDragitemPtr(&forged, 0), nullptr);
    EXPECT_FALSE(DrgAccessDraginfo(nullptr));
    EXPECT_EQ(DrgQueryDragitemPtr(nullptr, 0), nullptr);
    EXPECT_FALSE(DrgDeleteDraginfoStrHandles(&forged));
    EXPECT_FALSE(DrgFreeDraginfo(&forged));
    // Both steps must still succeed here, which shows that the refused calls on the copy left the
    // real record and its handles alone.
    Release(pdinfo);
}

TEST(DrgQueryStrName, CutsToTheBufferAndAlwaysTerminates) {
    HSTR h = pm::CreateStrHandle("/home/ann/");
    ASSERT_NE(h, NULLHANDLE);
    struct Cut {
        ULONG cb;
        const char *want;
    };
    // The size includes the terminator. The name has 10 characters, so 11 bytes hold it whole, 10
    // cut it to "/home/ann", and 1 leaves room for the terminator alone. The result is the number
    // of characters copied.
    for (const Cut &c : {Cut{64, "/home/ann/"}, Cut{11, "/home/ann/"}, Cut{10, "/home/ann"}, Cut{2, "/"}, Cut{1, ""}}) {
        // The buffer is larger than the biggest size tried, 64, so the byte just past each limit
        // can be checked.
        char buf[80];
        std::fill(std::begin(buf), std::end(buf), 'x');
        EXPECT_EQ(DrgQueryStrName(h, c.cb, buf), std::string(c.want).size()) << c.cb;
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[c.cb], 'x') << "wrote past the buffer of " << c.cb;
    }
    char untouched[4] = "abc";
    // With a size of 0 there is no room even for a terminator, so nothing may be written.
    EXPECT_EQ(DrgQueryStrName(h, 0, untouched), 0u);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(DrgQueryStrName(h, 16, nullptr), 0u);
    EXPECT_TRUE(pm::DeleteStrHandle(h));
    EXPECT_FALSE(pm::DeleteStrHandle(h));
}

TEST(DrgQueryStrName, ABadHandleGivesAnEmptyString) {
    HSTR stale = pm::CreateStrHandle("gone");
    ASSERT_TRUE(pm::DeleteStrHandle(stale));
    // The handles tried are the null one, one already deleted, and a number that was never given
    // out.
    for (HSTR h : {NULLHANDLE, stale, static_cast<HSTR>(~0ull)}) {
        char buf[8] = "xxxxxxx";
        EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 0u);
        EXPECT_STREQ(buf, "");
    }
    // A new handle never takes a deleted one's number.
    HSTR fresh = pm::CreateStrHandle("new");
    // If numbers were used again, an old copy of a handle would quietly read someone else's
    // string.
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(StrName(stale), "");
    pm::DeleteStrHandle(fresh);
}

// The order a drop target follows: access, read the first item's names into
// its own buffers, delete the string handles, free the drag information.
TEST(DropRelease, FollowingTheDropOrderLeavesNothingBehind) {
    size_t infos = pm::LiveDraginfoCount(), strs = pm::LiveStrHandleCount();
    // Many rounds make even a single handle left behind per drop show up in the final counts.
    for (int i = 0; i < 100; ++i) {
        PDRAGINFO pdinfo = pm::CreateDropDraginfo("file:///home/ann/a.txt\r\nfile:///home/ann/b.txt\r\n");
        ASSERT_NE(pdinfo, nullptr);
        ASSERT_TRUE(DrgAccessDraginfo(pdinfo));
        PDRAGITEM item = DrgQueryDragitemPtr(pdinfo, 0);
        ASSERT_NE(item, nullptr);
        // The value is kept so that the handle can be asked for again after its deletion.
        HSTR container = item->hstrContainerName;
        char szContainer[CCHMAXPATH], szSource[CCHMAXPATH];
        DrgQueryStrName(item->hstrContainerName, sizeof szContainer, szContainer);
        DrgQueryStrName(item->hstrSourceName, sizeof szSource, szSource);
        EXPECT_TRUE(DrgDeleteDraginfoStrHandles(pdinfo));
        EXPECT_EQ(StrName(container), "") << "handle still live after delete";
        EXPECT_TRUE(DrgFreeDraginfo(pdinfo));
        // The copies outlive the drag information; the pointer is dead.
        EXPECT_STREQ(szContainer, "/home/ann/");
        EXPECT_STREQ(szSource, "a.txt");
        // Both calls must refuse the freed pointer. No drop is created in between, as a new record
        // could be given the same address.
        EXPECT_FALSE(DrgAccessDraginfo(pdinfo));
        EXPECT_FALSE(DrgFreeDraginfo(pdinfo));
    }
    EXPECT_EQ(pm::LiveDraginfoCount(), infos);
    EXPECT_EQ(pm::LiveStrHandleCount(), strs);
}

TEST(DropRelease, FreeingAloneAlsoDropsTheHandlesButNoStrangers) {
    size_t strs = pm::LiveStrHandleCount();
    HSTR other = pm::CreateStrHandle("someone else's");
    PDRAGINFO pdinfo = pm::CreateDropDraginfo("file:///a/b\nfile:///c/d");
    ASSERT_NE(pdinfo, nullptr);
    // One handle is the test's own; the other four are two names for each of two items.
    EXPECT_EQ(pm::LiveStrHandleCount(), strs + 1 + 4);
    // A handle the program writes into an item is not the drop's to delete.
    DrgQueryDragitemPtr(pdinfo, 1)->hstrTargetName = other;
    EXPECT_TRUE(DrgDeleteDraginfoStrHandles(pdinfo));
    EXPECT_EQ(StrName(other), "someone else's");
    EXPECT_TRUE(DrgFreeDraginfo(pdinfo));

    // This time the handles are not deleted first, so freeing the record has to take them along
    // and leave only the test's own.
    pdinfo = pm::CreateDropDraginfo("file:///a/b");
    ASSERT_NE(pdinfo, nullptr);
    EXPECT_TRUE(DrgFreeDraginfo(pdinfo));
    EXPECT_EQ(pm::LiveStrHandleCount(), strs + 1);
    pm::DeleteStrHandle(other);
    EXPECT_EQ(pm::LiveStrHandleCount(), strs);
}

// The display thread builds drops while another thread may read names.
TEST(DropRelease, DropsOnSeveralThreadsKeepTheTablesWhole) {
    size_t infos = pm::LiveDraginfoCount(), strs = pm::LiveStrHandleCount();
    // Each round builds, reads and releases one drop. A failed ASSERT only leaves this function,
    // which ends the loop of its own thread.
    auto work = [](const char *uri, const char *source) {
        for (int i = 0; i < 500; ++i) {
            PDRAGINFO pdinfo = pm::CreateDropDraginfo(uri);
            ASSERT_NE(pdinfo, nullptr);
            char buf[64];
            DrgQueryStrName(DrgQueryDragitemPtr(pdinfo, 0)->hstrSourceName, sizeof buf, buf);
            ASSERT_STREQ(buf, source);
            Release(pdinfo);
        }
    };
    // The two threads drop different names, so a handle mixed up between them would give the wrong
    // text.
    std::thread a(work, "file:///one/first", "first");
    std::thread b(work, "file:///two/second", "second");
    // Both threads must be done before the counts are compared, as a running one could still hold
    // a live drop.
    a.join();
    b.join();
    EXPECT_EQ(pm::LiveDraginfoCount(), infos);
    EXPECT_EQ(pm::LiveStrHandleCount(), strs);
}

}  // namespace
