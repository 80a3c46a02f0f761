// The file routines over real trees: listings, attributes, deletion, drives and the small
// conversions.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "display.h"
#include "drives.h"
#include "files.h"
#include "fixture.h"

namespace fs = std::filesystem;

namespace {
// One entry copied out of the search record. The copy matters because the next FindNext on the
// same record writes the following entry over these values.
struct Entry {
    AnsiString name;
    int attr;
    std::int64_t size;
};

// The result of one complete listing. A failed FindFirst gives its error code and an empty vector,
// so a test can look at either member without checking the other first.
struct Listed {
    int error;
    std::vector<Entry> entries;

    // Keeps the order in which the listing gave the names, so comparing the result with a vector
    // checks order, duplicates and missing entries all at once.
    std::vector<AnsiString> Names() const
    {
        std::vector<AnsiString> names;
        for (const Entry& e : entries)
            names.push_back(e.name);
        return names;
    }
    // For tests that look entries up by name. Order is lost, and a name listed twice would
    // collapse into one key holding the later attribute.
    std::map<AnsiString, int> Attrs() const
    {
        std::map<AnsiString, int> attrs;
        for (const Entry& e : entries)
            attrs[e.name] = e.attr;
        return attrs;
    }
};

// Everything one listing hands out, or the error of its FindFirst.
Listed List(const AnsiString& path, int attr = faAnyFile)
{
    // FindFirst already fills the record with the first entry, so the loop stores before it
    // advances. Any nonzero result of FindNext ends the loop and is not kept: error tells about
    // the opening of the listing alone.
    TSearchRec rec;
    Listed out{FindFirst(path, attr, rec), {}};
    for (int r = out.error; r == 0; r = FindNext(rec))
        out.entries.push_back({rec.Name, rec.Attr, rec.Size});
    // Runs after a failed FindFirst too, which the record accepts; a test below closes the same
    // record twice in a row.
    FindClose(rec);
    return out;
}

// Counts the entries of /proc/self/fd. The iteration holds a descriptor of its own while it
// counts, and that one is included in every result, so a single value means little: compare two
// calls, where the extra one cancels out.
int OpenFds()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Puts a listing into one line of text, such as "error 0: [f]=32". The permission test needs this
// form because its child process hands back a string; elsewhere it explains a failed count.
std::string Describe(const Listed& listed)
{
    std::string text = "error " + std::to_string(listed.error) + ":";
    for (const Entry& e : listed.entries)
        text += " [" + e.name + "]=" + std::to_string(e.attr);
    return text;
}
} // namespace

// Checks one table of expected attributes against three sources: the full listing, FileGetAttr by
// path, and a listing of kinds completed by FindGetAttr. A new kind of entry needs both a line
// that creates it and a row in the table, or the size checks fail.
TEST(Listing, AttributesOfEveryKindOfEntry)
{
    FixtureTree t;
    t.File("plain.txt", "hello");
    t.File("ro.txt", "x");
    t.Chmod("ro.txt", 0444);
    t.File("groupwrite.txt");
    t.Chmod("groupwrite.txt", 0464); // only the owner's write bit counts
    t.File(".hidden");
    t.File(".hiddenro");
    t.Chmod(".hiddenro", 0400);
    t.Dir("dir");
    t.Dir("rodir");
    t.Chmod("rodir", 0555);
    t.Dir(".hdir");
    // The three links point to a file, a directory and nothing. All are expected as faArchive and
    // as existing, because the entry itself is described and not its target.
    t.Link("link", "plain.txt");
    t.Link("dirlink", "dir");
    t.Link("dangling", "nowhere");

    struct Case {
        const char* name;
        int attr;
        bool exists; // FileExists: files and links, never directories
    };
    const Case cases[] = {
        {"plain.txt", faArchive, true},
        {"ro.txt", faArchive | faReadOnly, true},
        {"groupwrite.txt", faArchive | faReadOnly, true},
        {".hidden", faArchive | faHidden, true},
        {".hiddenro", faArchive | faHidden | faReadOnly, true},
        {"dir", faDirectory, false},
        {"rodir", faDirectory | faReadOnly, false},
        {".hdir", faDirectory | faHidden, false},
        {"link", faArchive, true},
        {"dirlink", faArchive, true},
        {"dangling", faArchive, true},
    };
    // The table has no rows for "." and "..", so the size check below also proves that the root of
    // a drive lists neither.
    const Listed root = List("T:\\*.*");
    ASSERT_EQ(root.error, 0);
    const auto attrs = root.Attrs();
    EXPECT_EQ(attrs.size(), std::size(cases)) << Describe(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnsiString path = AnsiString("T:\\") + c.name;
        // Must stop the test when the name is missing, since at() on the next line would throw.
        ASSERT_EQ(attrs.count(c.name), 1u);
        EXPECT_EQ(attrs.at(c.name), c.attr);
        EXPECT_EQ(FileGetAttr(path), c.attr);
        EXPECT_EQ(FileExists(path), c.exists);
    }
    for (const Entry& e : root.entries) {
        if (e.name == "plain.txt") {
            EXPECT_EQ(e.size, 5);
        }
    }

    // A listing of kinds alone leaves the read-only bit to FindGetAttr, which reads it exactly.
    TSearchRec rec;
    std::map<AnsiString, std::pair<int, int>> quick;
    // FindGetAttr works on the entry the record currently stands on, so it has to be called inside
    // the loop, before FindNext moves on.
    for (int r = FindFirst("T:\\*.*", faAnyFile | faKindOnly, rec); r == 0; r = FindNext(rec))
        quick[rec.Name] = {rec.Attr, FindGetAttr(rec)};
    FindClose(rec);
    // With the listing closed there is no entry left to ask about, and the answer is -1 instead of
    // the last attributes read.
    EXPECT_EQ(FindGetAttr(rec), -1);
    ASSERT_EQ(quick.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("kinds only: ") + c.name);
        // For "ro.txt" the quick value is plain faArchive, while FindGetAttr adds faReadOnly.
        // Hidden and directory bits are expected in the quick value already.
        EXPECT_EQ(quick.at(c.name).first, c.attr & ~faReadOnly);
        EXPECT_EQ(quick.at(c.name).second, c.attr);
    }
}

// The order is part of what callers see, so it is compared as whole vectors. "_x" after "Z" shows
// that folding goes to upper case: "_" is 0x5F, above "Z" at 0x5A but below "a" at 0x61.
TEST(Listing, DotsFirstThenStableAlphabeticalOrder)
{
    FixtureTree t;
    // Created out of order; the expected order folds only a..z, breaks ties by bytes, and
    // sorts the program form ("a/b" for the host name "a\b", with "/" below the digits).
    const std::vector<AnsiString> sorted = {"A", "a", "a/b", "a1",       "ab",  "B",
                                            "b", "Z", "_x",  "\xc3\xa9", "\xff"};
    // Host names, so the entry written here as a, backslash, b is the one expected as "a/b" above.
    // It sorts before "a1" because "/" is 0x2F and "1" is 0x31.
    const std::vector<AnsiString> created = {"\xff", "b", "_x", "ab",   "a",       "Z",
                                             "a1",   "B", "A",  "a\\b", "\xc3\xa9"};
    for (const AnsiString& name : created) {
        t.File(name);
        t.File("sub/" + name);
    }
    std::vector<AnsiString> inRoot = sorted;
    // Index 7 lies between "b" and "Z", where "sub" belongs once its letters are folded.
    inRoot.insert(inRoot.begin() + 7, "sub");
    EXPECT_EQ(List("T:\\*.*").Names(), inRoot);
    // The dots come first by rule and not by byte value; a plain sort would place names that begin
    // with a byte below "." ahead of them.
    std::vector<AnsiString> withDots = {".", ".."};
    withDots.insert(withDots.end(), sorted.begin(), sorted.end());
    EXPECT_EQ(List("T:\\sub\\*.*").Names(), withDots);
    EXPECT_EQ(List("T:\\sub\\*").Names(), withDots);

    // Names alike in their first eight bytes, or shorter than that, keep the same order.
    const std::vector<AnsiString> alike = {"prefix0",   "prefix00",  "prefix00/1",  "PREFIX00a",
                                           "Prefix00b", "prefix00B", "prefix00\xff"};
    // "prefix0" has seven bytes and "prefix00" exactly eight, so the set covers names that end
    // before, at and after the eighth byte. "Prefix00b" and "prefix00B" are equal once folded, and
    // the tie goes to "P" (0x50) over "p" (0x70).
    for (const char* name : {"prefix00B", "prefix00\xff", "Prefix00b", "prefix00\\1", "prefix00",
                             "PREFIX00a", "prefix0"})
        t.File(std::string("alike/") + name);
    withDots = {".", ".."};
    withDots.insert(withDots.end(), alike.begin(), alike.end());
    EXPECT_EQ(List("T:\\alike\\*.*").Names(), withDots);

    const Listed dots = List("T:\\sub\\*.*");
    // Stops the test before the two index expressions below would read past the end of a shorter
    // listing.
    ASSERT_GE(dots.entries.size(), 2u);
    EXPECT_EQ(dots.entries[0].attr, faDirectory | faHidden);
    EXPECT_EQ(dots.entries[1].attr, faDirectory | faHidden);
}

TEST(Listing, EmptyDirectoriesAndExactMasks)
{
    FixtureTree t;
    TSearchRec rec;
    // Values that no listing here would produce, set so that a failed FindFirst can be seen to
    // leave the record untouched.
    rec.Name = "before";
    rec.Attr = 7;
    // An empty root has no entry at all.
    EXPECT_NE(FindFirst("T:\\*.*", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, "before");
    EXPECT_EQ(rec.Attr, 7);

    t.Dir("empty");
    t.File("sub/one.txt");
    t.File("sub/two.txt");
    // Unlike the root, an empty subdirectory still has its two dot entries, so FindFirst succeeds
    // there.
    EXPECT_EQ(List("T:\\empty\\*.*").Names(), (std::vector<AnsiString>{".", ".."}));
    EXPECT_EQ(List("T:\\sub\\two.txt").Names(), (std::vector<AnsiString>{"two.txt"}));
    // File names are matched by exact case, whereas the drive letter may be given in either case,
    // as the lower-case path at the end of this test shows.
    EXPECT_EQ(List("T:\\sub\\TWO.TXT").error, ENOENT);
    EXPECT_EQ(List("T:\\sub\\*.txt").error, ENOENT); // only "*" and "*.*" are wildcards
    EXPECT_EQ(List("t:\\sub\\one.txt").Names(), (std::vector<AnsiString>{"one.txt"}));
}

// Hidden entries and directories appear when their bit is asked for. The archive and read-only
// bits filter nothing: a mask of 0 still returns both "file" and the read-only "ro".
TEST(Listing, AttributeMaskLeavesOutWhatItDoesNotAsk)
{
    FixtureTree t;
    t.File("d/file");
    t.File("d/.hidden");
    t.Dir("d/sub");
    t.File("d/ro");
    t.Chmod("d/ro", 0444);
    // A mask and the exact names, in listing order, that it must let through.
    struct Case {
        int attr;
        std::vector<AnsiString> names;
    };
    const Case cases[] = {
        {0, {"file", "ro"}},
        {faArchive | faReadOnly, {"file", "ro"}},
        {faHidden, {".hidden", "file", "ro"}},
        {faDirectory, {"file", "ro", "sub"}}, // "." and ".." count as hidden
        {faDirectory | faHidden, {".", "..", ".hidden", "file", "ro", "sub"}},
        {faAnyFile, {".", "..", ".hidden", "file", "ro", "sub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(List("T:\\d\\*.*", c.attr).Names(), c.names) << c.attr;
}

TEST(Listing, FindNextAtTheEndAndFindFirstOverAnOpenListing)
{
    FixtureTree t;
    t.File("a/x");
    t.File("b/y");
    TSearchRec rec;
    // A path without a wildcard is a listing of one entry, so the first FindNext is already at the
    // end.
    ASSERT_EQ(FindFirst("T:\\a\\x", faAnyFile, rec), 0);
    EXPECT_NE(FindNext(rec), 0);
    // Asked again on purpose: the end stays the end, and the record still holds the last entry
    // found.
    EXPECT_NE(FindNext(rec), 0);
    EXPECT_EQ(rec.Name, "x");
    EXPECT_EQ(rec.Attr, faArchive);

    // Opening another listing on the same record replaces the first, and a failed one
    // leaves no listing open but the entry as it was.
    ASSERT_EQ(FindFirst("T:\\b\\*.*", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, ".");
    ASSERT_EQ(FindNext(rec), 0);
    ASSERT_EQ(FindNext(rec), 0);
    EXPECT_EQ(rec.Name, "y");
    EXPECT_NE(FindFirst("T:\\missing\\*.*", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, "y");
    // The failed FindFirst has released the listing of "b" as well. FindNext must then report an
    // error and not go on with the old directory.
    EXPECT_FALSE(rec.FindHandle);
    EXPECT_NE(FindNext(rec), 0);
    EXPECT_EQ(rec.Name, "y");
    FindClose(rec);
    // The second close finds nothing open and has to be harmless, since callers may close after a
    // failure without knowing the state of the record.
    FindClose(rec);
}

// A descriptor lost on one of these paths would be multiplied by the 50 rounds, so the final count
// shows it clearly. The record is deliberately not closed between the calls.
TEST(Listing, ListingsReleaseTheirDirectories)
{
    FixtureTree t;
    t.File("a/b/c/f");
    // Taken after the tree is built, so that descriptors the fixture itself holds are part of the
    // baseline.
    const int before = OpenFds();
    TSearchRec rec;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(FindFirst("T:\\a\\b\\c\\*.*", faAnyFile, rec), 0);
        ASSERT_EQ(FindFirst("T:\\a\\*.*", faAnyFile, rec), 0);
        // The failing call comes while a listing is open, which checks that the replaced directory
        // is released even when no new one takes its place.
        EXPECT_NE(FindFirst("T:\\a\\nothing\\*.*", faAnyFile, rec), 0);
        ASSERT_EQ(FindFirst("T:\\*.*", faAnyFile, rec), 0);
        EXPECT_TRUE(FileExists("T:\\a\\b\\c\\f"));
        EXPECT_FALSE(DeleteFile("T:\\a\\b\\c\\missing"));
    }
    EXPECT_EQ(OpenFds(), before + 1); // the one listing still open
    FindClose(rec);
    EXPECT_EQ(OpenFds(), before);
}

TEST(Listing, ARecordThatKeepsItsRootOpensItOnceAndListsFromIt)
{
    FixtureTree t;
    t.File("a/x");
    t.File("b/y");
    const int before = OpenFds();
    {
        // The inner block ends the life of the record. FindClose gives back the listing alone, and
        // the kept root is released with the record, which the last check of the test observes.
        TSearchRec rec;
        rec.KeepRoot = true;
        ASSERT_EQ(FindFirst("T:\\a\\*.*", faAnyFile, rec), 0);
        EXPECT_EQ(OpenFds(), before + 2); // the listing and the root
        ASSERT_EQ(FindFirst("T:\\b\\*.*", faAnyFile, rec), 0);
        // Still two: the second listing replaces the first and uses the root that is already open.
        EXPECT_EQ(OpenFds(), before + 2);
        FindClose(rec);
        EXPECT_EQ(OpenFds(), before + 1);

        // The root is the one the record opened: a folder put in its place is not listed, and
        // a listing of its own finds that the drive's folder is not the one it was.
        const std::string moved = t.Root() + ".moved";
        ASSERT_EQ(::rename(t.Root().c_str(), moved.c_str()), 0);
        // Creates a new folder at the old path with a different file in it, so that the names
        // found tell which of the two roots was used.
        t.File("a/other");
        // List uses a fresh record, which has no root of its own and must go through the drive
        // table. There the changed folder is noticed, while the older record below continues from
        // the root it holds.
        EXPECT_EQ(List("T:\\a\\*.*").error, errDriveChanged);
        ASSERT_EQ(FindFirst("T:\\a\\*.*", faAnyFile, rec), 0);
        std::vector<AnsiString> names{rec.Name};
        while (FindNext(rec) == 0)
            names.push_back(rec.Name);
        EXPECT_EQ(names, (std::vector<AnsiString>{".", "..", "x"}));
        // The renamed folder no longer lies at the path the fixture was made with, so the test
        // removes it itself.
        fs::remove_all(moved);
    }
    EXPECT_EQ(OpenFds(), before);
}

// T: is the tree t, and the other tree can be reached from it solely through the link "out". The
// link may be seen and asked about as an entry, but no path may pass through it.
TEST(Links, LinkToADirectoryOutsideIsAFileAndCannotBeListed)
{
    FixtureTree outside(0);
    outside.File("secret.txt", "keep");
    FixtureTree t;
    t.Link("sub/out", outside.Root());
    const Listed listed = List("T:\\sub\\*.*");
    ASSERT_EQ(listed.error, 0);
    EXPECT_EQ(listed.Attrs().at("out"), faArchive);

    TSearchRec rec;
    rec.Name = "kept";
    rec.Attr = 3;
    // The record keeps its preset values, as with any other FindFirst that fails.
    EXPECT_NE(FindFirst("T:\\sub\\out\\*.*", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, "kept");
    EXPECT_EQ(rec.Attr, 3);
    EXPECT_FALSE(FileExists("T:\\sub\\out\\secret.txt"));
    EXPECT_EQ(FileGetAttr("T:\\sub\\out\\secret.txt"), -1);
    // Here the link is the last name of the path and not a step on the way, so the question is
    // about the link and has an answer.
    EXPECT_EQ(FileGetAttr("T:\\sub\\out"), faArchive);
    EXPECT_TRUE(FileExists("T:\\sub\\out"));
}

// Covers the time between listing a directory and acting on a path in it. Both trees hold a
// read-only "victim.txt", so a followed link would show as a changed mode or a missing file in the
// outside tree.
TEST(Links, DirectorySwappedForALinkAfterTheListingIsNotFollowed)
{
    FixtureTree outside(0);
    outside.File("victim.txt", "keep");
    outside.Chmod("victim.txt", 0444);
    FixtureTree t;
    t.File("d/victim.txt");
    t.Chmod("d/victim.txt", 0444);

    TSearchRec rec;
    ASSERT_EQ(FindFirst("T:\\d\\*.*", faAnyFile, rec), 0);
    FindClose(rec);
    fs::rename(t.Host("d"), t.Host("d.old"));
    t.Link("d", outside.Root());

    // The path is resolved again here and meets the link where the directory was. Both calls must
    // fail and leave all three alone: the outside file, the renamed original and the link itself.
    EXPECT_NE(FileSetAttr("T:\\d\\victim.txt", faArchive), 0);
    EXPECT_FALSE(DeleteFile("T:\\d\\victim.txt"));
    EXPECT_TRUE(outside.Exists("victim.txt"));
    EXPECT_EQ(ModeOf(outside.Host("victim.txt")), 0444);
    EXPECT_TRUE(t.Exists("d.old/victim.txt"));
    EXPECT_TRUE(t.Exists("d"));
}

// The targets lie in another tree, so the checks at the end can tell the removal of a link from
// the removal of what it names. "targetdir" has a file inside to show that its contents are left
// too.
TEST(Links, DeleteFileRemovesTheLinkOnly)
{
    FixtureTree outside(0);
    outside.File("target.txt", "keep");
    outside.Dir("targetdir");
    outside.File("targetdir/inner");
    FixtureTree t;
    t.Link("filelink", outside.Host("target.txt"));
    t.Link("dirlink", outside.Host("targetdir"));
    t.Link("dangling", outside.Host("nothing"));

    for (const char* name : {"filelink", "dirlink", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(DeleteFile(AnsiString("T:\\") + name));
        EXPECT_FALSE(t.Exists(name));
    }
    EXPECT_TRUE(outside.Exists("target.txt"));
    EXPECT_TRUE(outside.Exists("targetdir/inner"));
}

TEST(Links, FileSetAttrOnALinkChangesNeitherLinkNorTarget)
{
    FixtureTree t;
    t.File("target.txt");
    t.Chmod("target.txt", 0444);
    t.Link("link", "target.txt");
    // A write that went through the link would turn the target from 0444 to 0644. In the
    // faReadOnly call further down the target would read 0444 either way, so there the nonzero
    // return value is what counts.
    EXPECT_NE(FileSetAttr("T:\\link", faArchive), 0);
    EXPECT_EQ(ModeOf(t.Host("target.txt")), 0444);
    EXPECT_NE(FileSetAttr("T:\\link", faReadOnly), 0);
    EXPECT_EQ(ModeOf(t.Host("target.txt")), 0444);
}

// RESOLVE_BENEATH alone would follow a relative link that stays inside the drive.
// A drive's folder put back behind a link to itself: the folder is the same, but the way to it
// is no longer the one the table was made with, and nothing is reached through it.
TEST(Links, ADriveFolderBehindALinkToItselfIsNoLongerTheDrive)
{
    FixtureTree t{0};
    t.File("box/a.tmp", "in the drive");
    // The table is set to "box", a subfolder, so that the drive's own folder can be renamed and
    // replaced while the fixture around it stays in place.
    SetDrives({{'t', t.Host("box"), ""}});
    fs::rename(t.Host("box"), t.Host("box.orig"));
    // The link leads back to the very same directory, so comparing the identity of the folder
    // reached would find no difference. The path itself has to be checked for links.
    t.Link("box", t.Host("box.orig"));
    TFileId id;
    EXPECT_EQ(FileGetId("T:\\a.tmp", id), errDriveChanged);
    EXPECT_FALSE(DeleteFile("T:\\a.tmp"));
    EXPECT_EQ(GetLastError(), errDriveChanged);
    TSearchRec rec;
    EXPECT_EQ(FindFirst("T:\\*.*", faAnyFile, rec), errDriveChanged);
    FindClose(rec);
    // The letter is given in lower case and shown in upper case, followed by the path from the
    // table and the reason.
    EXPECT_EQ(DriveChangedText('t'),
              "Drive T: is no longer " + t.Host("box") + ": it is now a symbolic link");
    EXPECT_TRUE(t.Exists("box.orig/a.tmp"));
    // Drops the table that points into this fixture before the fixture goes away.
    ResetDrives();
}

TEST(Links, ALinkToAFolderInsideTheDriveIsNotFollowedOnTheWayToAFile)
{
    const AnsiString through = "T:\\L\\D\\x.tmp";
    // An operation and whether it got through. Each callback turns its own kind of result, a bool,
    // an error code, an attribute or a listing, into true for "reached".
    struct Case {
        const char* what;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"DeleteFile", [&] { return DeleteFile(through); }},
        {"FileSetAttr", [&] { return FileSetAttr(through, faArchive) == 0; }},
        {"FileGetId",
         [&] {
             TFileId id;
             return FileGetId(through, id) == 0;
         }},
        {"FileGetAttr", [&] { return FileGetAttr(through) != -1; }},
        {"FileExists", [&] { return FileExists(through); }},
        {"FindFirst", [&] { return !List("T:\\L\\D\\*.*").entries.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for every case, so that one operation that did get through cannot spoil the
        // starting point of the next.
        FixtureTree t;
        t.File("E/D/x.tmp", "keep");
        // Read-only, because FileSetAttr is called with faArchive and would leave a visible change
        // to 0644.
        t.Chmod("E/D/x.tmp", 0444);
        t.Link("L", "E");
        EXPECT_FALSE(c.reached());
        EXPECT_TRUE(t.Exists("E/D/x.tmp"));
        EXPECT_EQ(ModeOf(t.Host("E/D/x.tmp")), 0444);
        // The file itself is within reach by its own path.
        TFileId id;
        EXPECT_EQ(FileGetId("T:\\E\\D\\x.tmp", id), 0);
    }
}

TEST(Delete, FilesYesDirectoriesNever)
{
    FixtureTree t;
    t.File("sub/file.txt");
    t.File("sub/ro.txt");
    t.Chmod("sub/ro.txt", 0444);
    t.Dir("sub/dir");
    t.Dir("sub/emptydir");

    // A plain file goes first, so that the refusals below cannot come from a directory in which
    // nothing can be deleted.
    EXPECT_TRUE(DeleteFile("T:\\sub\\file.txt"));
    EXPECT_FALSE(t.Exists("sub/file.txt"));
    EXPECT_TRUE(DeleteFile("T:\\sub\\ro.txt")); // read-only is the file's, not the directory's
    EXPECT_FALSE(t.Exists("sub/ro.txt"));

    // Two empty subdirectories, a directory with contents and the root of the drive. All give
    // EISDIR, so DeleteFile does not remove a directory even when it is empty.
    for (const char* name : {"T:\\sub\\dir", "T:\\sub\\emptydir", "T:\\sub", "T:\\"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(DeleteFile(name));
        EXPECT_EQ(GetLastError(), EISDIR);
    }
    EXPECT_TRUE(t.Exists("sub/dir"));
    EXPECT_TRUE(t.Exists("sub/emptydir"));

    // The same path as the first deletion: a second attempt fails with ENOENT, so a caller can
    // tell "already gone" from "not allowed".
    EXPECT_FALSE(DeleteFile("T:\\sub\\file.txt"));
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_EQ(SysErrorMessage(ENOENT), std::strerror(ENOENT));
    EXPECT_EQ(SysErrorMessage(EACCES), std::strerror(EACCES));
}

// What was seen under a name is what is changed or deleted, or nothing is.
TEST(Delete, AnExpectedFileIsTheOnlyOneTouched)
{
    FixtureTree t;
    t.File("a.txt", "first");
    t.Chmod("a.txt", 0444);
    TFileId seen;
    // Records the identity and link count of the file as first seen. The calls below pass it back
    // as the expected file.
    ASSERT_EQ(FileGetId("T:\\a.txt", seen), 0);
    EXPECT_TRUE(seen.Known());
    EXPECT_EQ(seen.Links, 1u);
    TSearchRec rec;
    ASSERT_EQ(FindFirst("T:\\a.txt", faAnyFile, rec), 0);
    TFileId listed;
    // Asks for the identity through the listing. It must agree with the one obtained by path,
    // since a caller may take it from either and hand it to DeleteFile or FileSetAttr.
    EXPECT_EQ(FindGetAttr(rec, &listed), faArchive | faReadOnly);
    FindClose(rec);
    EXPECT_TRUE(listed.Same(seen));
    EXPECT_EQ(listed.Links, 1u);

    // Another file under the name.
    t.File("b.txt", "second");
    // The second file was made while the first still existed, so it cannot have been given the
    // same inode number. It also gets the same mode, which leaves identity as the thing that tells
    // them apart.
    t.Chmod("b.txt", 0444);
    std::filesystem::rename(t.Host("b.txt"), t.Host("a.txt"));
    EXPECT_EQ(FileSetAttr("T:\\a.txt", faArchive, &seen), ESTALE);
    EXPECT_FALSE(DeleteFile("T:\\a.txt", &seen));
    EXPECT_EQ(GetLastError(), ESTALE);
    EXPECT_EQ(ModeOf(t.Host("a.txt")), 0444);

    // The same file with a name more than it had.
    ASSERT_EQ(FileGetId("T:\\a.txt", seen), 0);
    // The count goes from 1 to 2. A mode belongs to the file and would change under "c.txt" as
    // well, so FileSetAttr refuses with ESTALE; deleting takes away one name and leaves the other
    // intact, so DeleteFile accepts.
    ASSERT_EQ(link(t.Host("a.txt").c_str(), t.Host("c.txt").c_str()), 0);
    EXPECT_EQ(FileSetAttr("T:\\a.txt", faArchive, &seen), ESTALE);
    EXPECT_EQ(ModeOf(t.Host("c.txt")), 0444);
    EXPECT_TRUE(DeleteFile("T:\\a.txt", &seen));
    EXPECT_FALSE(t.Exists("a.txt"));
    EXPECT_EQ(ModeOf(t.Host("c.txt")), 0444);

    // Nothing known: the name alone decides, as without expected.
    const TFileId unknown;
    EXPECT_FALSE(unknown.Known());
    // A default identity counts as nothing known, and passing a pointer to it must not be taken
    // for a mismatch.
    EXPECT_EQ(FileSetAttr("T:\\c.txt", faArchive, &unknown), 0);
    EXPECT_TRUE(DeleteFile("T:\\c.txt", &unknown));
    EXPECT_EQ(FileGetId("T:\\c.txt", seen), ENOENT);
}

// A place acts on the directory it resolved: one moved away takes the action with it, and what
// is put at its path meanwhile is not touched, however like the first it looks.
TEST(Delete, APlaceActsOnTheDirectoryItResolvedNotOnWhatItsPathNamesLater)
{
    FixtureTree t;
    t.File("D/a.txt", "first");
    t.Chmod("D/a.txt", 0444);
    // Resolves the directory part now. The calls on the place below work from that directory, even
    // after its path comes to mean another one.
    const TFilePlace place("T:\\D\\a.txt");
    ASSERT_EQ(place.Error(), 0);
    TFileId seen;
    int attr = 0;
    ASSERT_EQ(place.Id(seen, &attr), 0);
    EXPECT_EQ(attr, faArchive | faReadOnly);

    fs::rename(t.Host("D"), t.Host("E"));
    // A look-alike with the same name and mode at the old path. If the place resolved its path
    // again, the mode or existence of this file would change instead.
    t.File("D/a.txt", "second");
    t.Chmod("D/a.txt", 0444);
    EXPECT_EQ(place.Attr(attr), 0);
    EXPECT_EQ(attr, faArchive | faReadOnly);
    // The identity in seen was taken before the rename and still matches, since moving the parent
    // directory alters neither the file nor its link count.
    EXPECT_EQ(place.SetAttr(faArchive, &seen), 0);
    EXPECT_EQ(ModeOf(t.Host("E/a.txt")), 0644);
    EXPECT_EQ(ModeOf(t.Host("D/a.txt")), 0444);
    EXPECT_EQ(place.Remove(&seen), 0);
    EXPECT_FALSE(t.Exists("E/a.txt"));
    EXPECT_TRUE(t.Exists("D/a.txt"));

    // A place that could not be resolved says why at every call.
    const TFilePlace gone("T:\\F\\a.txt");
    EXPECT_EQ(gone.Error(), ENOENT);
    EXPECT_EQ(gone.Attr(attr), ENOENT);
    // The expected identity plays no part here: the error kept from resolving comes back first,
    // and GetLastError reports it too.
    EXPECT_EQ(gone.Remove(&seen), ENOENT);
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_TRUE(t.Exists("D/a.txt"));
}

TEST(Attributes, FileSetAttrChangesTheOwnerWriteBitOnly)
{
    // A starting mode, the attributes to set and the mode expected afterwards. Without faReadOnly
    // the bit 0200 is added, so 0444 becomes 0644; with it the bit is taken away, so 0664 becomes
    // 0464 and the group keeps its write bit. The set-user-ID bit in 04555 also survives.
    struct Case {
        unsigned before;
        int attr;
        int after;
    };
    const Case cases[] = {
        {0444, faArchive, 0644},
        {0400, faArchive, 0600},
        {0640, faArchive, 0640},
        {04555, faArchive, 04755},
        {0664, faArchive | faReadOnly, 0464},
        {0600, faReadOnly, 0400},
        {0444, faReadOnly, 0444},
        {0644, faArchive | faHidden | faSysFile, 0644},
    };
    FixtureTree t;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " attr " + std::to_string(c.attr));
        // Starts every case with a new file, so that no mode left by the previous row has an
        // influence.
        fs::remove(t.Host("f"));
        t.File("f");
        t.Chmod("f", c.before);
        EXPECT_EQ(FileSetAttr("T:\\f", c.attr), 0);
        EXPECT_EQ(ModeOf(t.Host("f")), c.after);
        // Reads the attribute back through the same interface: 0200 set must mean not read-only,
        // and the reverse.
        EXPECT_EQ(FileGetAttr("T:\\f") & faReadOnly, (c.after & 0200) ? 0 : faReadOnly);
    }
    t.Dir("d");
    t.Chmod("d", 0555);
    // Directories are accepted as well, and follow the same rule: 0555 becomes 0755.
    EXPECT_EQ(FileSetAttr("T:\\d", faArchive), 0);
    EXPECT_EQ(ModeOf(t.Host("d")), 0755);
    EXPECT_NE(FileSetAttr("T:\\missing", faArchive), 0);
    EXPECT_EQ(GetLastError(), ENOENT);
}

// A backslash separates names in program paths but may stand inside a host name, while "/" cannot.
// The two are swapped in both directions, so "T:\a/b" is one odd name and "T:\a\b" is file "b" in
// directory "a". Both exist here, and a mix-up would hit the neighbour.
TEST(Names, BackslashInAHostNameIsOneName)
{
    FixtureTree t;
    t.File("a\\b", "the one");
    t.File("a/b", "its neighbour");
    const Listed listed = List("T:\\*.*");
    EXPECT_EQ(listed.Names(), (std::vector<AnsiString>{"a", "a/b"}));
    EXPECT_EQ(List("T:\\a/b").Names(), (std::vector<AnsiString>{"a/b"}));
    EXPECT_EQ(HostPath("T:\\a/b"), t.Root() + "/a\\b");
    EXPECT_EQ(HostPath("T:\\a\\b"), t.Root() + "/a/b");
    EXPECT_EQ(ProgramName("x\\y\\z"), "x/y/z");
    EXPECT_EQ(ProgramName("plain"), "plain");

    EXPECT_TRUE(FileExists("T:\\a/b"));
    // After this the odd name must be gone and the neighbour still there. Checks on the host and
    // through the program paths confirm it from both sides.
    EXPECT_TRUE(DeleteFile("T:\\a/b"));
    EXPECT_FALSE(t.Exists("a\\b"));
    EXPECT_TRUE(t.Exists("a/b"));
    EXPECT_FALSE(FileExists("T:\\a/b"));
    EXPECT_TRUE(FileExists("T:\\a\\b"));
}

// Names are bytes and need not be valid text. What a listing returns has to lead back to the same
// file when it is put into a path, so nothing may be replaced or cut on the way.
TEST(Names, InvalidUtf8AndControlCharactersStayByteExact)
{
    const std::vector<AnsiString> names = {AnsiString("\x01start", 6),
                                           "bad\xff\xfe.txt",
                                           "new\nline.txt",
                                           "tab\there",
                                           "\xc3(",
                                           "\x7f"};
    FixtureTree t;
    for (const AnsiString& name : names)
        t.File("sub/" + name, name);
    const Listed listed = List("T:\\sub\\*.*");
    ASSERT_EQ(listed.error, 0);
    auto listedNames = listed.Names();
    // Removes the two dot entries, which come first in a subdirectory, to leave just the created
    // names.
    listedNames.erase(listedNames.begin(), listedNames.begin() + 2);
    // The last two are exchanged against the order of creation: 0x7F sorts below 0xC3.
    const std::vector<AnsiString> expected = {names[0], names[1], names[2],
                                              names[3], names[5], names[4]};
    EXPECT_EQ(listedNames, expected);
    for (const AnsiString& name : names) {
        // The display form keeps raw control bytes out of the test output.
        SCOPED_TRACE(DisplayForm(name));
        const AnsiString path = "T:\\sub\\" + name;
        EXPECT_TRUE(FileExists(path));
        EXPECT_EQ(FileGetAttr(path), faArchive);
        EXPECT_TRUE(DeleteFile(path));
        EXPECT_FALSE(t.Exists("sub/" + name));
    }
}

// Every path here must be refused by all the file routines. Read-only victims stand in the root
// and in "sub", so an operation that normalised a path and got through would leave a changed mode
// or a missing file.
TEST(Names, BadPathsReachNoFile)
{
    FixtureTree t;
    t.File("victim", "keep");
    t.Chmod("victim", 0444);
    t.File("sub/victim", "keep");
    t.Chmod("sub/victim", 0444);
    // The name of the fixture's own folder, needed to build a path that climbs out of the drive
    // and comes back into it.
    const std::string inside = fs::path(t.Root()).filename().string();
    struct Case {
        AnsiString path;
        const char* why;
    };
    // Strings with a NUL give their length explicitly, because a plain literal would end at the
    // NUL and become an ordinary path. For example, 11 covers the nine bytes up to "victim", the
    // NUL and the "x".
    const Case cases[] = {
        {"Q:\\victim", "unknown drive"},
        {"q:\\victim", "unknown drive, lower case"},
        {"1:\\victim", "no letter"},
        {"T:victim", "no backslash after the colon"},
        {"T:\\\\victim", "empty component"},
        {"T:\\victim\\", "trailing backslash"},
        {"T:\\sub\\..\\victim", "parent component"},
        {"T:\\.\\victim", "dot component"},
        {"T:\\..\\" + inside + "\\victim", "out of the drive and back"},
        {AnsiString("T:\\victim\0x", 11), "NUL inside the name"},
        {AnsiString("T:\\sub\0\\victim", 14), "NUL inside a directory"},
        {t.Host("victim") + AnsiString("\0x", 2), "NUL inside a host path"},
        {"T:\\sub\\victim\\x", "a file as directory"},
        {"T:\\" + AnsiString(300, 'v'), "name too long"},
        {"T:\\missing\\victim", "missing directory"},
        {"T:\\sub\\victim\t", "control character"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TSearchRec rec;
        rec.Name = "kept";
        rec.Attr = 1;
        EXPECT_NE(FindFirst(c.path, faAnyFile, rec), 0);
        // The same path once more as the directory of a listing, so that it is also checked away
        // from the last position.
        EXPECT_NE(FindFirst(c.path + "\\*.*", faAnyFile, rec), 0);
        EXPECT_EQ(rec.Name, "kept");
        EXPECT_EQ(rec.Attr, 1);
        EXPECT_FALSE(FileExists(c.path));
        EXPECT_EQ(FileGetAttr(c.path), -1);
        EXPECT_NE(FileSetAttr(c.path, faArchive), 0);
        EXPECT_FALSE(DeleteFile(c.path));
        EXPECT_NE(GetLastError(), 0);
    }
    EXPECT_TRUE(t.Exists("victim"));
    EXPECT_TRUE(t.Exists("sub/victim"));
    EXPECT_EQ(ModeOf(t.Host("victim")), 0444);
    EXPECT_EQ(ModeOf(t.Host("sub/victim")), 0444);

    // HostPath has no error code and reports a refused path as an empty string. Callers must check
    // for that before using the result.
    for (const char* path : {"Q:\\victim", "T:victim", "T:\\sub\\..\\victim", "T:\\.\\x",
                             "T:\\\\victim", "T:\\victim\\"})
        EXPECT_EQ(HostPath(path), "") << path;
    EXPECT_EQ(HostPath(AnsiString("T:\\a\0b", 6)), "");
    EXPECT_EQ(HostPath(AnsiString("readme\0.txt", 11)), "");
    EXPECT_EQ(HostPath("T:\\"), t.Root());
    // The root may be written without its backslash and with a lower-case letter, yet "T:victim"
    // above is refused: once something follows the colon, the backslash is required.
    EXPECT_EQ(HostPath("t:"), t.Root());
    EXPECT_EQ(HostPath("t:\\sub\\victim"), t.Root() + "/sub/victim");
}

TEST(Names, AProgramPathParsesIntoItsDriveAndNames)
{
    FixtureTree t;
    // The longest name a host directory entry may have, and so the boundary for ENAMETOOLONG in
    // the cases below. They hold views into this string, which therefore has to outlive them.
    const AnsiString longest(NAME_MAX, 'n');
    // With lastIsMask the final name may be a pattern, empty or a dot, because it is not used to
    // open anything. The names before it are held to the strict rules either way: an empty or dot
    // component there still gives ENOENT.
    struct Case {
        AnsiString path;
        bool lastIsMask;
        int error;
        std::vector<std::string_view> names;
    };
    const Case cases[] = {
        {"t:", false, 0, {}},
        {"T:\\", false, 0, {}},
        {"T:\\a", false, 0, {"a"}},
        {"T:\\a\\b/c", false, 0, {"a", "b/c"}},
        {"T:\\a\\*.*", true, 0, {"a", "*.*"}},
        {"T:\\a\\", true, 0, {"a", ""}},
        {"T:\\a\\.", true, 0, {"a", "."}},
        {"T:\\" + longest, false, 0, {longest}},
        {"T:\\a\\", false, ENOENT, {}},
        {"T:\\\\a", true, ENOENT, {}},
        {"T:\\.\\a", false, ENOENT, {}},
        {"T:\\a\\..", false, ENOENT, {}},
        {"T:\\..\\*.*", true, ENOENT, {}},
        {"T:a", false, ENOENT, {}},
        {"Q:\\a", false, ENOENT, {}},
        {"1:\\a", false, ENOENT, {}},
        {"readme.txt", false, ENOENT, {}},
        {"T:\\" + AnsiString(NAME_MAX + 1, 'n'), false, ENAMETOOLONG, {}},
        {"T:\\" + AnsiString(NAME_MAX + 1, 'n') + "\\*.*", true, ENAMETOOLONG, {}},
        {AnsiString("T:\\a\0b", 6), false, EINVAL, {}},
        {AnsiString("Q:\\a\0b", 6), false, EINVAL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DisplayForm(c.path));
        TProgramPath parsed;
        EXPECT_EQ(ParseProgramPath(c.path, parsed, c.lastIsMask), c.error);
        // What the parsed result holds after an error is not defined by this test, so it is looked
        // at after success alone.
        if (c.error != 0) continue;
        ASSERT_NE(parsed.Drive, nullptr);
        EXPECT_EQ(parsed.Drive->Root, t.Root());
        EXPECT_EQ(parsed.Names, c.names);
    }
}

// A path without a drive letter is taken as a host path, with "/" as separator, and passes through
// HostPath unchanged.
TEST(Names, HostPathsAreRelativeToTheCurrentDirectory)
{
    FixtureTree t(0);
    t.File("readme.txt", "text");
    t.Dir("folder");
    t.File("folder/inner.txt");
    t.Link("link", "readme.txt");
    // Makes the relative names below refer to the tree and not to wherever the tests were started.
    const ScopedCwd cwd(t.Root());
    EXPECT_EQ(HostPath("readme.txt"), "readme.txt");
    EXPECT_TRUE(FileExists("readme.txt"));
    EXPECT_TRUE(FileExists("folder/inner.txt"));
    EXPECT_TRUE(FileExists("link"));
    EXPECT_TRUE(FileExists(t.Host("readme.txt")));
    EXPECT_FALSE(FileExists("folder"));
    EXPECT_FALSE(FileExists("missing.txt"));
    EXPECT_EQ(FileGetAttr("readme.txt"), faArchive);
    EXPECT_EQ(FileGetAttr("folder"), faDirectory);
    // The wildcard works on a host path too, and the two dot entries come first here as well.
    EXPECT_EQ(List("folder/*.*").Names(), (std::vector<AnsiString>{".", "..", "inner.txt"}));
}

// Reading accepts host paths, but the two routines that change files do not. They answer EINVAL
// for files that do exist, so the refusal depends on the form of the path and not on the lookup.
TEST(Names, DeleteFileAndFileSetAttrTakeOnlyPathsOnADrive)
{
    FixtureTree t(0);
    t.File("outside.tmp", "keep");
    t.Chmod("outside.tmp", 0444);
    t.File("cwd/here.tmp", "keep");
    t.Chmod("cwd/here.tmp", 0444);
    const ScopedCwd cwd(t.Host("cwd"));
    // One path through the parent, one bare name, one absolute path and one with a leading dot.
    for (const AnsiString& path : {AnsiString("../outside.tmp"), AnsiString("here.tmp"),
                                   AnsiString(t.Host("outside.tmp")), AnsiString("./here.tmp")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FileSetAttr(path, faArchive), EINVAL);
        EXPECT_EQ(GetLastError(), EINVAL);
        EXPECT_FALSE(DeleteFile(path));
        EXPECT_EQ(GetLastError(), EINVAL);
    }
    for (const char* rel : {"outside.tmp", "cwd/here.tmp"}) {
        EXPECT_TRUE(t.Exists(rel));
        EXPECT_EQ(ModeOf(t.Host(rel)), 0444);
    }
}

TEST(Permissions, DirectoryWithoutReadPermissionCannotBeListed)
{
    // Root passes over permission bits, so the listings are made by a child without them.
    FixtureTree t;
    // Lets the child, which runs without root's rights, enter the fixture's own folder; otherwise
    // all the listings would fail for that reason.
    t.Chmod("", 0755);
    t.File("readable/f");
    t.File("noread/f");
    // Mode 0311 leaves search without read permission: entries could be reached by name, but the
    // directory cannot be listed.
    t.Chmod("noread", 0311);
    t.File("nosearch/f");
    t.Dir("nosearch/inner");
    // Set after the contents are made, because without search permission an ordinary user could
    // not create them. Mode 0644 is the reverse of the case above: names can be read but nothing
    // behind them can be reached.
    t.Chmod("nosearch", 0644);
    const std::string result = Unprivileged([] {
        std::string out;
        out += "readable " + Describe(List("T:\\readable\\*.*")) + "\n";
        out += "noread " + Describe(List("T:\\noread\\*.*")) + "\n";
        out += "nosearch " + Describe(List("T:\\nosearch\\*.*")) + "\n";
        // Two results written without a space: -1 from FileGetAttr and 0 from FileExists, which is
        // the "-10" in the expected text.
        out += "through " + std::to_string(FileGetAttr("T:\\nosearch\\f")) +
               std::to_string(FileExists("T:\\nosearch\\f")) + "\n";
        return out;
    });
    const std::string dot = std::to_string(faDirectory | faHidden);
    EXPECT_EQ(result, "readable error 0: [.]=" + dot + " [..]=" + dot + " [f]=32\n" +
                          "noread error " + std::to_string(EACCES) + ":\n" +
                          // Names and kinds come from the directory itself.
                          "nosearch error 0: [.]=" + dot + " [..]=" + dot + " [f]=32 [inner]=16\n" +
                          "through -10\n");
}

// The mount point belongs to the drive's tree as an entry, but what lies behind it does not.
// Listing, reading, changing and deleting through it must all stop with an error.
TEST(Mounts, AnotherFileSystemInsideTheDriveIsNotEntered)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree outside(0);
    outside.File("f", "keep");
    // A tmpfs has a device number of its own, whereas a bind mount keeps that of its source, here
    // another fixture. Comparing device numbers alone could let the second kind pass.
    for (const char* type : {"tmpfs", "bind"}) {
        SCOPED_TRACE(type);
        FixtureTree t;
        t.Dir("mnt");
        const ScopedMount mount(type, t.Host("mnt"), "size=1m", outside.Root());
        // Done after the mount, or the file would land in the directory underneath and be covered.
        // The bind mount already shows the "f" of the outside tree.
        if (std::string(type) == "tmpfs") t.File("mnt/f", "keep");

        EXPECT_EQ(List("T:\\*.*").Attrs().at("mnt"), faDirectory);
        EXPECT_EQ(List("T:\\mnt\\*.*").error, EXDEV);
        EXPECT_FALSE(FileExists("T:\\mnt\\f"));
        EXPECT_EQ(FileGetAttr("T:\\mnt\\f"), -1);
        EXPECT_NE(FileSetAttr("T:\\mnt\\f", faReadOnly), 0);
        EXPECT_FALSE(DeleteFile("T:\\mnt\\f"));
        EXPECT_EQ(GetLastError(), EXDEV);
        // The mount point itself is refused as well, since its mode is now that of the mounted
        // root.
        EXPECT_NE(FileSetAttr("T:\\mnt", faReadOnly), 0);
        EXPECT_EQ(GetLastError(), EXDEV);
        EXPECT_TRUE(t.Exists("mnt/f"));
        EXPECT_EQ(ModeOf(t.Host("mnt/f")) & 0200, 0200);
        EXPECT_EQ(ModeOf(t.Host("mnt")) & 0200, 0200);
    }
}

TEST(Drives, TableCurrentDriveAndMountedVolumes)
{
    FixtureTree t(0);
    t.Dir("a/deep");
    t.Dir("ab");
    t.Dir("b");
    // Drive u lies inside drive t, so directories below "a" are inside both roots and the longer
    // root has to win.
    SetDrives({{'t', t.Root(), "fixture"}, {'u', t.Host("a"), ""}});
    ASSERT_EQ(Drives().size(), 2u);
    EXPECT_EQ(Drives()[0].Label, "fixture");
    struct Case {
        std::string dir;
        char drive;
    };
    // "ab" begins with the same letters as "a" but is not inside it, so it must give t and not u:
    // roots are compared by whole names. "/" is outside both drives and gives 0.
    const Case cases[] = {
        {t.Root(), 't'},     {t.Host("a"), 'u'}, {t.Host("a/deep"), 'u'},
        {t.Host("ab"), 't'}, {t.Host("b"), 't'}, {"/", 0},
    };
    for (const Case& c : cases) {
        const ScopedCwd cwd(c.dir);
        EXPECT_EQ(CurrentDrive(), c.drive) << c.dir;
    }

    ResetDrives();
    // Below no volume but the root, no volume takes another's letter.
    const std::vector<TDrive> mounted = [] {
        const ScopedCwd top("/");
        return MountedDrives();
    }();
    ASSERT_FALSE(mounted.empty());
    EXPECT_EQ(mounted[0].Letter, 'c');
    EXPECT_EQ(mounted[0].Root, "/");
    for (std::size_t i = 1; i < mounted.size(); ++i) {
        const AnsiString& root = mounted[i].Root;
        SCOPED_TRACE(root);
        // Letters follow each other from "c" without gaps, so the second volume is d and the third
        // e.
        EXPECT_EQ(mounted[i].Letter, 'c' + static_cast<char>(i));
        // Strictly greater, so the roots are sorted and the same root cannot appear twice.
        EXPECT_GT(root, mounted[i - 1].Root);
        // Compared with a slash added, so that the folder itself and anything below it are
        // excluded but a name that merely starts the same way is not.
        for (const char* top : {"/proc", "/sys", "/dev", "/run"})
            EXPECT_FALSE(root == top || root.rfind(std::string(top) + "/", 0) == 0);
        EXPECT_TRUE(fs::is_directory(root));
    }
    // Built on first use from the same volumes; other programs may mount meanwhile, so only
    // the root drive is compared.
    ResetDrives();
    const std::vector<TDrive>& lazy = Drives();
    ASSERT_FALSE(lazy.empty());
    EXPECT_EQ(lazy[0].Letter, 'c');
    EXPECT_EQ(lazy[0].Root, "/");

    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const ScopedMount volume("tmpfs", t.Host("b"), "size=1m");
    // However many volumes the machine has, that of the current folder has a letter.
    const ScopedCwd in(t.Host("b"));
    bool seen = false;
    for (const TDrive& drive : MountedDrives())
        seen = seen || drive.Root == t.Host("b");
    EXPECT_TRUE(seen) << "a newly mounted volume is a drive";
}

// Drives are given by number: 0 is the current one and the letters count from 1, so d is 4, t is
// 20 and u is 21. Numbers beyond z, letters outside the table and roots that do not exist all give
// -1.
TEST(Drives, DiskFreeOfAKnownVolume)
{
    EXPECT_EQ(DiskFree(27), -1);
    EXPECT_EQ(DiskFree(255), -1);
    FixtureTree t;
    SetDrives({{'t', t.Root(), ""}, {'u', t.Host("gone"), ""}});
    EXPECT_EQ(DiskFree(19), -1); // "s" is not in the table
    EXPECT_EQ(DiskFree(21), -1); // "u" names no directory
    EXPECT_GT(DiskFree(20), 0);

    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    t.Dir("vol");
    const ScopedMount volume("tmpfs", t.Host("vol"), "size=8m");
    SetDrives({{'d', t.Host("vol"), ""}});
    // An independent measurement: blocks available to ordinary users times the fragment size. Both
    // factors are widened to 64 bits before the multiplication.
    const auto statvfsFree = [&] {
        struct statvfs vfs;
        EXPECT_EQ(statvfs(t.Host("vol").c_str(), &vfs), 0);
        return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    };
    const std::int64_t before = DiskFree(4);
    EXPECT_EQ(before, statvfsFree());
    // An empty tmpfs of this size has all of its 8388608 bytes free, so the exact number can be
    // expected.
    EXPECT_EQ(before, 8 * 1024 * 1024);
    {
        // The block closes the stream, and so writes out everything it buffered, before the free
        // space is measured again.
        std::ofstream out(t.Host("vol/fill"), std::ios::binary);
        out << std::string(1024 * 1024, 'x');
    }
    const std::int64_t after = DiskFree(4);
    EXPECT_EQ(after, statvfsFree());
    // At most, and not exactly: the file system may use somewhat more than the bytes of the file.
    EXPECT_LE(after, before - 1024 * 1024);
    EXPECT_EQ(DiskFree(3), -1);

    const ScopedCwd cwd(t.Host("vol"));
    EXPECT_EQ(DiskFree(0), after);

    // Below a drive's root, drive 0 is that drive, and its root is measured: not a volume
    // mounted inside it that the current directory happens to lie on.
    SetDrives({{'t', t.Root(), ""}});
    // The current directory still lies on the small volume, but the table now knows just the drive
    // around it, so the result has to change.
    EXPECT_NE(DiskFree(0), after);
    // Other programs may write to the shared file system between the calls, hence the tolerance of
    // one percent.
    EXPECT_NEAR(static_cast<double>(DiskFree(0)), static_cast<double>(DiskFree(20)),
                static_cast<double>(DiskFree(20)) / 100);
}

// Runs through all byte values, including those from 128 up, which are negative where char is
// signed. The expected value subtracts 32, as from "a" (97) to "A" (65).
TEST(Conversions, UpCaseChangesOnlyAtoZ)
{
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const char expected = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        EXPECT_EQ(UpCase(c), expected) << i;
    }
}

TEST(Conversions, IntToStrAndStrToInt)
{
    // Values that must survive in both directions. 2147483648 and -2147483649 lie just outside 32
    // bits, and the last two are the limits of 64 bits.
    const std::pair<std::int64_t, const char*> values[] = {
        {0, "0"},
        {-1, "-1"},
        {2147483648LL, "2147483648"},
        {-2147483649LL, "-2147483649"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& [value, text] : values) {
        EXPECT_EQ(IntToStr(value), text);
        EXPECT_EQ(StrToInt(text), value) << text;
    }
    // Forms that StrToInt accepts although IntToStr would not write them, so these are checked one
    // way.
    const std::pair<const char*, std::int64_t> accepted[] = {
        {"+5", 5}, {"-0", 0}, {"007", 7}, {"+9223372036854775807", INT64_MAX}};
    for (const auto& [text, value] : accepted)
        EXPECT_EQ(StrToInt(text), value) << text;

    // Blanks, doubled signs, a sign without digits, other number formats and anything after the
    // digits are refused. 9223372036854775808 is one above the largest value and has to raise the
    // error, not wrap around.
    const char* rejected[] = {"",
                              " 1",
                              "1 ",
                              "abc",
                              "1a",
                              "+",
                              "-",
                              "--1",
                              "+-1",
                              "0x10",
                              "1.0",
                              "1e3",
                              "9223372036854775808",
                              "-9223372036854775809",
                              "99999999999999999999"};
    for (const char* text : rejected) {
        // Caught by hand and not with EXPECT_THROW, because the message, which quotes the input,
        // is compared too.
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
    }
    // The length of 2 puts the NUL inside the string. A conversion that stopped at it would
    // wrongly read a valid 1.
    EXPECT_THROW(StrToInt(AnsiString("1\0", 2)), EConvertError);
}

TEST(Conversions, DisplayFormShowsEveryByte)
{
    // A control byte becomes the picture at U+2400 plus its value, so 0x0A gives U+240A, and 0x7F
    // gives U+2421. Every byte that is not part of valid UTF-8 becomes one U+FFFD, so a cut
    // sequence of two bytes shows two. Some literals are split because a following "a" or "b"
    // would be read as part of the hex escape.
    const std::pair<AnsiString, AnsiString> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a\nb", "a\xe2\x90\x8a"
                 "b"},
        {AnsiString("\0", 1), "\xe2\x90\x80"},
        {"\x1f\x7f", "\xe2\x90\x9f\xe2\x90\xa1"},
        {"\xff", "\xef\xbf\xbd"},
        {"x\xc3", "x\xef\xbf\xbd"},
        {"\xe2\x82"
         "a",
         "\xef\xbf\xbd\xef\xbf\xbd"
         "a"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        // Overlong forms of "/" and of U+FFFF: each byte on its own.
        {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\x8f\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc2\xa0", "\xc2\xa0"},
        // A C1 control, and marks that would show "exe.txt" for "txt.exe" or break a line.
        {"a\xc2\x85"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xe2\x80\xaetxt.exe", "\xef\xbf\xbdtxt.exe"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\xef\xbf\xbdx\xef\xbf\xbd"},
        {"\xe2\x80\x8f\xe2\x80\xa8", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(DisplayForm(bytes), shown);
}

// One name per kind of character that could make a name read as another: each shows as U+FFFD
// in the name's place, and what only joins or varies what stands beside it stays.
TEST(Conversions, DisplayFormShowsMarksThatReorderOrHideAsReplacement)
{
    // U+FFFD in UTF-8, the sign expected wherever a character is not shown as it is.
    const std::string R = "\xef\xbf\xbd";
    struct Case {
        const char* what;
        std::string bytes, shown;
    };
    // Encodes one code point as UTF-8 in two, three or four bytes, with the last byte added in
    // common at the end. U+200D, for instance, gives E2 80 8D. It is meant for values from 0x80
    // up; plain ASCII is written as literals in the table.
    const auto U = [](char32_t u) {
        std::string s;
        if (u < 0x800) {
            s += char(0xC0 | (u >> 6));
        } else if (u < 0x10000) {
            s += char(0xE0 | (u >> 12));
            s += char(0x80 | ((u >> 6) & 0x3F));
        } else {
            s += char(0xF0 | (u >> 18));
            s += char(0x80 | ((u >> 12) & 0x3F));
            s += char(0x80 | ((u >> 6) & 0x3F));
        }
        return s + char(0x80 | (u & 0x3F));
    };
    const std::string woman = U(0x1F469), laptop = U(0x1F4BB), ZWJ = U(0x200D), ZWNJ = U(0x200C);
    const std::string mi = U(0x0645) + U(0x06CC), kh = U(0x062E) + U(0x0648); // Persian letters
    const std::string ka = U(0x0915) + U(0x094D), ssa = U(0x0937);            // Devanagari
    // The same joiner appears in rows where it stays and rows where it is replaced, so the outcome
    // depends on both neighbours: between two emoji it is kept, while at either end of a name or
    // beside a dot it is not. Several marks in a row give one replacement for each.
    const Case cases[] = {
        // Bidi_Control: every one of them.
        {"arabic letter mark", "report " + U(0x061C) + "2023-2024.tmp",
         "report " + R + "2023-2024.tmp"},
        {"left-to-right mark", "a" + U(0x200E) + "b", "a" + R + "b"},
        {"right-to-left mark", "a" + U(0x200F) + "b", "a" + R + "b"},
        {"right-to-left override", U(0x202E) + "txt.exe", R + "txt.exe"},
        {"left-to-right embedding", U(0x202A) + "x", R + "x"},
        {"pop directional formatting", "x" + U(0x202C), "x" + R},
        {"first strong isolate", U(0x2068) + "x" + U(0x2069), R + "x" + R},
        // Invisible format characters.
        {"zero width space", "zw" + U(0x200B) + "sp.tmp", "zw" + R + "sp.tmp"},
        {"word joiner", "a" + U(0x2060) + "b", "a" + R + "b"},
        {"invisible times", "a" + U(0x2062) + "b", "a" + R + "b"},
        {"invisible plus", "a" + U(0x2064) + "b", "a" + R + "b"},
        {"deprecated format character", "a" + U(0x206F) + "b", "a" + R + "b"},
        {"zero width no-break space", U(0xFEFF) + "name", R + "name"},
        {"soft hyphen", "ab" + U(0x00AD) + "cd", "ab" + R + "cd"},
        {"mongolian vowel separator", "a" + U(0x180E) + "b", "a" + R + "b"},
        {"hangul filler", "a" + U(0x3164) + "b", "a" + R + "b"},
        {"halfwidth hangul filler", "a" + U(0xFFA0) + "b", "a" + R + "b"},
        {"combining grapheme joiner", "a" + U(0x034F) + "b", "a" + R + "b"},
        {"shorthand format control", "a" + U(0x1BCA0) + "b", "a" + R + "b"},
        {"musical begin beam", "a" + U(0x1D173) + "b", "a" + R + "b"},
        {"tag characters", "a" + U(0xE0001) + U(0xE0041) + U(0xE007F) + "b", "a" + R + R + R + "b"},
        {"unassigned tag", "a" + U(0xE0000) + "b", "a" + R + "b"},
        {"unassigned, ignorable", "a" + U(0xFFF0) + "b", "a" + R + "b"},
        // Joiners stay only where they join: emoji and scripts that join their letters.
        {"joined emoji", woman + ZWJ + laptop, woman + ZWJ + laptop},
        {"non-joiner in a persian word", mi + ZWNJ + kh, mi + ZWNJ + kh},
        {"joiner in devanagari", ka + ZWJ + ssa, ka + ZWJ + ssa},
        {"joiner between latin letters", "zw" + ZWJ + "sp", "zw" + R + "sp"},
        {"non-joiner between latin letters", "zw" + ZWNJ + "sp", "zw" + R + "sp"},
        {"joiner at the end", woman + ZWJ, woman + R},
        {"joiner at the start", ZWJ + laptop, R + laptop},
        {"joiner beside a dot", woman + ZWJ + ".tmp", woman + R + ".tmp"},
        // What varies or composes what it follows stays.
        {"emoji presentation selector", U(0x2764) + U(0xFE0F), U(0x2764) + U(0xFE0F)},
        {"combining accent", "e" + U(0x0301), "e" + U(0x0301)},
        {"no-break space", "a" + U(0x00A0) + "b", "a" + U(0x00A0) + "b"},
        {"letters of other scripts", U(0x05D0) + U(0x0627) + U(0x4E2D),
         U(0x05D0) + U(0x0627) + U(0x4E2D)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayForm(c.bytes), c.shown) << c.what;
}

// The tests' own folder is taken as it stands only when no one else can change it: made by
// another user first, a link, or open to others, the tests stop with the reason and leave it.
struct OwnFolderCase {
    const char* name;
    // Giving a folder to another user takes root's rights, so such a case is skipped for an
    // ordinary user.
    bool needsRoot;
    // Builds the folder the child will be told to use, inside the fixture's tree.
    std::function<void(FixtureTree& tree, const std::string& folder)> make;
    // The reason as it must stand, word for word, in the message of the stopped program.
    const char* why;
};

// Found by GoogleTest through the type of its argument; without it a failing case would be printed
// as raw bytes.
void PrintTo(const OwnFolderCase& c, std::ostream* os) { *os << c.name; }

class OwnFolderTest : public ::testing::TestWithParam<OwnFolderCase> {};

// Names, kinds, modes and owners of everything under a folder, the folder included.
std::string StateUnder(const std::string& root)
{
    std::string state;
    // Uses lstat, so a link is recorded as a link and not as its target. A path that cannot be
    // examined adds nothing to the text. Contents and times are not recorded.
    const auto add = [&state](const fs::path& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;
        state += path.string() + " " + std::to_string(st.st_mode) + " " +
                 std::to_string(st.st_uid) + "\n";
    };
    add(root);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        add(entry.path());
    return state;
}

// Starts this same program again with the prepared folder in its environment, and compares its
// exit status, its whole error output and the state of the tree before and after.
TEST_P(OwnFolderTest, StopsTheTestsAndTouchesNothing)
{
    const OwnFolderCase& c = GetParam();
    if (c.needsRoot && !RunningAsRoot()) GTEST_SKIP() << "another user's folder needs root";
    FixtureTree t(0);
    const std::string folder = t.Host("own");
    c.make(t, folder);
    const std::string before = StateUnder(t.Root());

    // This very test program, told to use that folder.
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    // Prepared before the fork, so the child has nothing left to do but redirect its output and
    // start the program.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("SCOURLY_TEST_OWN_FOLDER=" + folder);
    // Points into the strings of env, which must stay unchanged and alive until execve has run.
    // The array has to end with a null pointer.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    // If the folder were accepted after all, the child would merely list the tests and exit with
    // 0, and would not run this test again inside itself.
    char list[] = "--gtest_list_tests";
    char* argv[] = {self, list, nullptr};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(err[1], 2);
        execve(self, argv, envp.data());
        // Reached when execve fails. 127 differs from the expected status 1, and _exit leaves
        // without writing out buffers copied from the parent.
        _exit(127);
    }
    // The parent's copy of the writing end has to go, or the read below would wait for an end that
    // does not come.
    close(err[1]);
    // Read to the end before waiting: a child with more to say than the pipe holds would block,
    // and the wait would not return.
    const std::string said = ReadAllAndClose(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(said, "scourly tests: " + folder + " is not a folder of this user's own: " + c.why +
                        "; remove it, or build where other users can reach the build tree\n");
    EXPECT_EQ(StateUnder(t.Root()), before);
}

// Three ways in which the folder is not the user's own. The last argument names each instance
// after its case, so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(
    Folders, OwnFolderTest,
    ::testing::Values(
        OwnFolderCase{
            "MadeByAnotherUser", true,
            [](FixtureTree& tree, const std::string&) {
                // Built first and given away afterwards, folder and contents alike. The mode is
                // opened too, yet the reason expected is the owner, which therefore takes
                // precedence over the mode.
                tree.File("own/runtime/x", "theirs");
                tree.Dir("own/config-theirs");
                for (const char* rel : {"own", "own/runtime", "own/runtime/x", "own/config-theirs"})
                    ASSERT_EQ(lchown(tree.Host(rel).c_str(), 65534, 65534), 0) << rel;
                tree.Chmod("own", 0777);
            },
            "it belongs to user 65534"},
        OwnFolderCase{"ALink", false,
                      [](FixtureTree& tree, const std::string&) {
                          // The target is an ordinary folder made by the same user, so the link is
                          // what the program must object to.
                          tree.File("real/keep", "mine");
                          tree.Link("own", tree.Host("real"));
                      },
                      "it is a symbolic link"},
        OwnFolderCase{"OpenToOthers", false,
                      [](FixtureTree& tree, const std::string& folder) {
                          tree.File("own/keep", "mine");
                          ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
                      },
                      "others may write to it (mode 0777)"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A fixture's clean-up removes what the fixture holds when it ends, whatever was put in its
// place: a link is removed, never followed.
TEST(Fixtures, TheirCleanUpFollowsNoLink)
{
    // The folder the link will lead to, with read-only parts. A clean-up that followed the link
    // would have to change modes or remove entries here, and either would show in the recorded
    // state.
    FixtureTree outside(0);
    outside.File("d/f", "keep");
    outside.Chmod("d/f", 0444);
    outside.Chmod("d", 0555);
    const std::string before = StateUnder(outside.Root());
    // Held by pointer so that its clean-up can be run at a chosen moment, with the link already in
    // place.
    auto t = std::make_unique<FixtureTree>(0);
    const std::string root = t->Root();
    t->File("mine/x");
    // A second link, inside the fixture's own tree, leading to the same outside tree.
    t->Link("mine/out", outside.Host("d"));
    const std::string was = root + ".was";
    ASSERT_EQ(rename(root.c_str(), was.c_str()), 0);
    // From here on the path of the fixture is a link to the outside tree, while its real folder
    // stands under the other name.
    ASSERT_EQ(symlink(outside.Root().c_str(), root.c_str()), 0);
    t.reset();
    EXPECT_EQ(StateUnder(outside.Root()), before);
    struct stat st;
    EXPECT_NE(lstat(root.c_str(), &st), 0) << "the link in its place is removed";
    // The renamed folder is removed here. std::filesystem::remove_all deletes the link inside it
    // without entering the target.
    fs::remove_all(was);
}

// A test killed half-way leaves its fixtures under the build tree, never in the machine's /tmp;
// so do the toolkit's run-time files and whatever a test makes as a temporary file.
TEST(Fixtures, LiveUnderTheBuildTree)
{
    const std::string own = SCOURLY_TEST_TMPDIR;
    // The slash belongs to the comparison, so a neighbour whose name merely begins like the
    // folder's does not count as inside. The folder itself, given without a slash, does not count
    // either.
    const auto under = [&own](const std::string& path) {
        return path.compare(0, own.size() + 1, own + "/") == 0;
    };
    FixtureTree tree;
    EXPECT_TRUE(under(tree.Root())) << tree.Root();
    // The added slash lets the temporary folder be the tests' folder itself as well as one below
    // it.
    EXPECT_TRUE(under(fs::temp_directory_path().string() + "/")) << fs::temp_directory_path();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Has to stop the test, because the lines below use the pointer.
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(under(runtime)) << runtime;
    struct stat st;
    ASSERT_EQ(stat(runtime, &st), 0);
    // A run-time folder must be open to its owner alone, as the XDG base directory rules require.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
