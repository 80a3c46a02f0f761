// The directory walk of a search run, on real trees installed as drive T.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <thread>

#include <gtest/gtest.h>

#include "blockingfs.h"
#include "blockingfstest.h"
#include "casename.h"

#include "drives.h"
#include "fixture.h"
#include "guard.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "searchrun.h"

namespace {

using Calls = std::vector<std::string>;

void Append(Calls& calls, const Calls& more)
{
    calls.insert(calls.end(), more.begin(), more.end());
}

Calls EndCalls(bool noneFound)
{
    Calls calls = {"EnableClear", "Title:Scourly (Done)"};
    if (noneFound) calls.push_back("List:No files found.");
    Append(calls, {"ShowStatusWindow", "Unlock", "Status:Right MouseKey = QuickMenu"});
    return calls;
}

// One entry pass with the show-files flag on; a found entry in non-stop mode adds its line.
Calls Pass(const std::string& fullName, bool found = false)
{
    Calls calls = {"Status:" + fullName};
    if (found) Append(calls, {"List:" + fullName, "Title:Scourly (Searching)"});
    return calls;
}

// Root: A (A1 (x.tmp), f.tmp), B (empty), r.tmp. Subdirectories list "." and ".." first.
void SmallTree(FixtureTree& tree)
{
    tree.File("A/A1/x.tmp");
    tree.File("A/f.tmp");
    tree.Dir("B");
    tree.File("r.tmp");
}

// The entries of the small tree in walk order, as the status line shows them with the
// show-files flag on, and whether each is a match of "*.tmp".
const std::vector<std::pair<std::string, bool>> SmallTreePasses = {
    {"T:\\A\\.", false},        // A entered; its first entry is shown, not examined
    {"T:\\A\\..", false},       //
    {"T:\\A\\A1\\.", false},    // A1 entered
    {"T:\\A\\A1\\..", false},   //
    {"T:\\A\\A1\\x.tmp", true}, // A1 exhausted: back to A, listed from its start
    {"T:\\A\\.", false},        //
    {"T:\\A\\..", false},       //
    {"T:\\A\\A1", false},       // entered before: passed over
    {"T:\\A\\f.tmp", true},     // A exhausted: back to the root, listed from its start
    {"T:\\A", false},           //
    {"T:\\B\\.", false},        // B entered
    {"T:\\B\\..", false},       // B exhausted: the root again
    {"T:\\A", false},           //
    {"T:\\B", false},           //
    {"T:\\r.tmp", true},        // the root exhausted at depth 0: the walk ends
};

class WalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRunState();
        window.patterns = {"*.tmp", "", "", ""};
    }

    FixtureTree tree;
    RecordingWindow window;
    // The rule alone, for what counts its passes: a tree that has aged would be read less.
    TWalkProbe rule{false, {}, 0, 0};
};

TEST_F(WalkTest, ListsEachParentAgainAfterEachReturnAndShowsEveryEntry)
{
    SmallTree(tree);
    window.showFiles = true;
    RunSearch(window);

    Calls expected = SetUpCalls("Search 1. [ *.TMP, , ,  ]");
    for (const auto& [name, found] : SmallTreePasses)
        Append(expected, Pass(name, found));
    Append(expected, EndCalls(false));
    EXPECT_EQ(window.calls, expected);
    // Each entry's status text is painted and pending input handled before the next one.
    EXPECT_EQ(window.updates, static_cast<int>(SmallTreePasses.size()));
    EXPECT_EQ(window.passes, static_cast<int>(SmallTreePasses.size()));
    EXPECT_EQ(window.repaints, 3);
    EXPECT_EQ(FoundCount, 3);
    EXPECT_EQ(DeletedCount, 0);
    EXPECT_FALSE(window.locked);
}

TEST_F(WalkTest, WithoutShowFilesTheStatusLineShowsEachDirectoryEnteredOnce)
{
    SmallTree(tree);
    RunSearch(window, &rule);

    EXPECT_EQ(window.statusTexts,
              (Calls{"T:\\A\\*.*", "T:\\A\\A1\\*.*", "T:\\B\\*.*", "Right MouseKey = QuickMenu"}));
    // Still one repaint of the status line and one pump per entry.
    EXPECT_EQ(window.updates, static_cast<int>(SmallTreePasses.size()));
    EXPECT_EQ(window.passes, static_cast<int>(SmallTreePasses.size()));
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "T:\\A\\A1\\x.tmp", "T:\\A\\f.tmp",
                                   "T:\\r.tmp"}));
}

TEST_F(WalkTest, TheShowFilesFlagIsReadAtEveryDescentAndEntry)
{
    SmallTree(tree);
    // On after the second entry, off again after the ninth.
    window.onProcess = [&](int pass) {
        if (pass == 2) window.showFiles = true;
        if (pass == 9) window.showFiles = false;
    };
    RunSearch(window, &rule);

    EXPECT_EQ(window.statusTexts,
              (Calls{"T:\\A\\*.*", "T:\\A\\A1\\.", "T:\\A\\A1\\..", "T:\\A\\A1\\x.tmp", "T:\\A\\.",
                     "T:\\A\\..", "T:\\A\\A1", "T:\\A\\f.tmp", "T:\\B\\*.*",
                     "Right MouseKey = QuickMenu"}));
}

// With the show-files flag on, a parent proven as it was is gone on with after the folder
// left, its entries before it not shown again; one that changed is listed and shown again.
struct ShownCase {
    const char* name;
    std::function<void(FixtureTree&)> inA1; // made as the walk enters A\A1
    Calls shown;
};

class ShownTest : public WalkTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownTest, EveryEntryIsShownWhenReachedAndAgainWhenListedAgain)
{
    SmallTree(tree);
    // Past the margin a change time needs before it proves anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    window.showFiles = true;
    window.onProcess = [&](int) {
        if (window.status == "T:\\A\\A1\\." && GetParam().inA1) GetParam().inA1(tree);
    };
    TWalkProbe probe;
    RunSearch(window, &probe);
    Calls shown = GetParam().shown;
    shown.push_back("Right MouseKey = QuickMenu");
    EXPECT_EQ(window.statusTexts, shown);
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "T:\\A\\A1\\x.tmp", "T:\\A\\f.tmp",
                                   "T:\\r.tmp"}));
    EXPECT_GT(probe.Resumed, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Parents, ShownTest,
    ::testing::Values(
        ShownCase{"Unchanged",
                  {},
                  {"T:\\A\\.", "T:\\A\\..", "T:\\A\\A1\\.", "T:\\A\\A1\\..", "T:\\A\\A1\\x.tmp",
                   "T:\\A\\f.tmp", "T:\\B\\.", "T:\\B\\..", "T:\\r.tmp"}},
        // A is listed again from its start; the root, unchanged, goes on after A.
        ShownCase{"ParentChanged",
                  [](FixtureTree& made) { made.File("A/g.txt"); },
                  {"T:\\A\\.", "T:\\A\\..", "T:\\A\\A1\\.", "T:\\A\\A1\\..", "T:\\A\\A1\\x.tmp",
                   "T:\\A\\.", "T:\\A\\..", "T:\\A\\A1", "T:\\A\\f.tmp", "T:\\A\\g.txt", "T:\\B\\.",
                   "T:\\B\\..", "T:\\r.tmp"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WalkTest, ARootOfFilesOnlyIsListedOnce)
{
    tree.File("a.tmp");
    tree.File("b.txt");
    tree.File("c.tmp");
    RunSearch(window);

    EXPECT_EQ(window.statusTexts, Calls{"Right MouseKey = QuickMenu"});
    EXPECT_EQ(window.passes, 3);
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp", "T:\\c.tmp"}));
}

TEST_F(WalkTest, TheWalkStaysOnTheRootItStartedFrom)
{
    tree.File("A/a.tmp");
    tree.File("B/b.tmp");
    const std::string moved = tree.Root() + ".moved";
    // Inside A, the drive's folder is moved away and another one put in its place.
    window.onProcess = [&](int pass) {
        if (pass != 2) return;
        ASSERT_EQ(std::rename(tree.Root().c_str(), moved.c_str()), 0);
        tree.File("B/elsewhere.tmp");
        tree.File("C/elsewhere.tmp");
        tree.File("elsewhere.tmp");
    };
    RunSearch(window);
    std::filesystem::remove_all(moved);
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "T:\\A\\a.tmp", "T:\\B\\b.tmp"}));
}

TEST_F(WalkTest, ADirectoryWhoseNameMatchesIsSearchedButNotFound)
{
    tree.File("x.tmp/inner.tmp");
    RunSearch(window);
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "T:\\x.tmp\\inner.tmp"}));
    EXPECT_EQ(FoundCount, 1);
}

// D lies on the path through 13 returns from its subdirectories, S03 through 3 of its own;
// the same names stand in many directories.
void ManyReturnsTree(FixtureTree& tree)
{
    for (const char* dir : {"", "D/", "D/S03/"}) {
        tree.File(std::string(dir) + "a.tmp");
        tree.File(std::string(dir) + "z.tmp");
        tree.File(std::string(dir) + "m.txt");
    }
    for (int i = 0; i < 12; ++i) {
        char sub[8];
        std::snprintf(sub, sizeof sub, "S%02d", i);
        tree.File("D/" + std::string(sub) + "/x.tmp");
        tree.File("D/" + std::string(sub) + "/S00/x.tmp");
    }
    tree.Dir("D/S03/T1/S03");
    tree.File("D/S03/T2/a.tmp");
    tree.Dir("S00");
}

// The entries of the host directory behind a CurPath, with whether each is a directory.
std::vector<std::pair<std::string, bool>> HostEntries(const FixtureTree& tree,
                                                      const std::string& curPath)
{
    std::string rel = curPath.empty() ? "" : curPath.substr(1);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& e : std::filesystem::directory_iterator(tree.Host(rel)))
        entries.emplace_back(e.path().filename().string(), e.is_directory());
    return entries;
}

TEST_F(WalkTest, TheSetsAnswerAsIfTheyKeptEveryPathOfTheRun)
{
    ManyReturnsTree(tree);
    SearchDrive = 'T';
    Searching = true;
    SearchRun run(window);
    run.Probe = &rule;
    run.Patterns.PreparePatterns(window.patterns);
    // What a run that keeps every path would hold: the directories entered, from the status
    // line (show files off), and the files found, from the list.
    const auto entered = [&](const std::string& path) {
        const std::string text = "T:" + path + "\\*.*";
        return std::find(window.statusTexts.begin(), window.statusTexts.end(), text) !=
               window.statusTexts.end();
    };
    const auto found = [&](const std::string& fullName) {
        return std::find(window.lines.begin(), window.lines.end(), fullName) != window.lines.end();
    };
    int questions = 0, reListings = 0;
    window.onProcess = [&](int) {
        if (!run.FirstListing) ++reListings;
        // Every directory on the path, the current one last, and every entry of each.
        std::vector<std::string> onPath{""};
        for (std::size_t at = run.CurPath.find('\\', 1); at != std::string::npos;
             at = run.CurPath.find('\\', at + 1))
            onPath.push_back(run.CurPath.substr(0, at));
        if (!run.CurPath.empty()) onPath.push_back(run.CurPath);
        for (std::size_t depth = 0; depth < onPath.size(); ++depth) {
            for (const auto& [name, isDir] : HostEntries(tree, onPath[depth])) {
                const std::string path = onPath[depth] + "\\" + name;
                ++questions;
                if (isDir) {
                    ASSERT_EQ(run.IsNewDir(path), !entered(path)) << path;
                } else if (depth + 1 == onPath.size() && !FindDirectoryAhead(run.SearchRec)) {
                    // No return comes back into the current listing: none of its files is
                    // asked about again, and none need be kept.
                    ASSERT_TRUE(!run.FoundFiles.Contains(depth, name) || found("T:" + path))
                        << path;
                } else {
                    ASSERT_EQ(run.FoundFiles.Contains(depth, name), found("T:" + path)) << path;
                }
            }
        }
        // The walk's own question for the current entry, asked again after its pass; on a
        // directory's first listing the answer needs no set, and past its last folder no
        // return comes to ask it.
        if (!run.FirstListing && FindDirectoryAhead(run.SearchRec)) {
            ASSERT_EQ(run.IsNewMatch(), run.EntryKind != kDirectoryKind && !found(run.FullName))
                << run.FullName;
        }
    };
    run.Walk();
    EXPECT_GT(reListings, 100);
    EXPECT_GT(questions, 1000);
    EXPECT_EQ(window.lines.size(), 3u * 2 + 12 * 2 + 1);
}

// Searching is cleared in the pump of a chosen entry, as Escape, "Cancel Search" and the
// closing of the main window do: that pass is completed and no further entry is examined.
struct CancelCase {
    int pass;
    Calls lines; // after the header
};

class CancelTest : public WalkTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, EndsBeforeTheNextEntry)
{
    SmallTree(tree);
    window.showFiles = true;
    window.onProcess = [&](int pass) {
        if (pass == GetParam().pass) Searching = false;
    };
    RunSearch(window, &rule);

    EXPECT_EQ(window.passes, GetParam().pass);
    // The entries up to the chosen one are shown, then the run's end and nothing else.
    const bool noneFound = GetParam().lines.empty();
    Calls shown;
    for (std::size_t i = 0; i < static_cast<std::size_t>(GetParam().pass); ++i)
        shown.push_back(SmallTreePasses[i].first);
    shown.push_back("Right MouseKey = QuickMenu");
    EXPECT_EQ(window.statusTexts, shown);
    const Calls end = EndCalls(noneFound);
    ASSERT_GE(window.calls.size(), end.size());
    EXPECT_EQ(
        Calls(window.calls.end() - static_cast<std::ptrdiff_t>(end.size()), window.calls.end()),
        end);
    Calls lines = {"Search 1. [ *.TMP, , ,  ]"};
    Append(lines, GetParam().lines);
    if (noneFound) lines.push_back("No files found.");
    EXPECT_EQ(window.lines, lines);
}

INSTANTIATE_TEST_SUITE_P(
    AtEntries, CancelTest,
    ::testing::Values(CancelCase{1, {}},                                    // just entered A
                      CancelCase{5, {"T:\\A\\A1\\x.tmp"}},                  // last of A1
                      CancelCase{12, {"T:\\A\\A1\\x.tmp", "T:\\A\\f.tmp"}}, // last of B
                      CancelCase{15, {"T:\\A\\A1\\x.tmp", "T:\\A\\f.tmp", "T:\\r.tmp"}}),
    [](const auto& instance) { return "AtPass" + std::to_string(instance.param.pass); });

TEST_F(WalkTest, AParentThatCannotBeListedAgainEndsTheWalk)
{
    // Root: A (B, z.tmp), y.tmp. A is moved away while the walk is inside B.
    tree.File("A/z.tmp");
    tree.Dir("A/B");
    tree.File("y.tmp");
    window.showFiles = true;
    window.onProcess = [&](int) {
        if (window.status == "T:\\A\\B\\.") std::filesystem::rename(tree.Host("A"), tree.Host("Q"));
    };
    RunSearch(window);

    EXPECT_EQ(window.statusTexts, (Calls{"T:\\A\\.", "T:\\A\\..", "T:\\A\\B\\.", "T:\\A\\B\\..",
                                         "Right MouseKey = QuickMenu"}));
    // The list tells where the search ended and why; the walk ends there as before.
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]",
                                   "Search ended at T:\\A (" + SysErrorMessage(ENOENT) + ")",
                                   "No files found."}));
    EXPECT_EQ(window.messages, Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search"});
}

// Depth is no reason to miss a file: beyond the system's path limit the walk still lists,
// finds and deletes, by descriptor under the drive root.
TEST_F(WalkTest, AFileBelowThreeThousandLevelsIsFoundAndDeleted)
{
    constexpr int kLevels = 3000;
    MakeDeepChain(tree.Root(), kLevels, "d", "deep.tmp");
    struct Cleanup {
        FixtureTree& tree;
        ~Cleanup() { RemoveDeepChain(tree.Root(), "d"); }
    } cleanup{tree};
    std::string fullName = "T:";
    for (int i = 0; i < kLevels; ++i)
        fullName += "\\d";
    fullName += "\\deep.tmp";
    ASSERT_GT(fullName.size(), 4096u);
    window.prompt = true;
    window.answers = {mrYes};
    // Fewer descriptors than levels: a walk that kept one a level would run out.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct Restore {
        rlimit saved;
        ~Restore() { setrlimit(RLIMIT_NOFILE, &saved); }
    } restore{limit};
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    RunSearch(window);
    EXPECT_EQ(window.questions, Calls{"Delete: " + fullName});
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "(Deletet) " + fullName}));
    EXPECT_EQ(window.messages, Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search"});
    EXPECT_FALSE(DeepChainFileExists(tree.Root(), kLevels, "d", "deep.tmp"));
    EXPECT_EQ(DeletedCount, 1);
}

std::string Joined(const Calls& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += text + "\n";
    return joined;
}

// A subdirectory that cannot be listed is taken as entered and left at once, without a
// message but with a line that says so: one on another file system (a mount point inside the
// drive), and one without read permission, searched by a process without root's privileges.
class UnlistableTest : public WalkTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnlistableTest, IsEnteredOnceAndLeftAtOnce)
{
    tree.Dir("L");
    tree.File("n.tmp");
    std::optional<ScopedMount> mount;
    if (GetParam() == "OtherFileSystem") {
        if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
        mount.emplace("tmpfs", tree.Host("L"), "size=1m");
    }
    tree.File("L/in.tmp");
    tree.Dir("L/deeper");
    if (GetParam() == "NoReadPermission") tree.Chmod("L", 0311);
    tree.Chmod("", 0755);
    window.showFiles = true;
    const std::string result = Unprivileged([&] {
        RunSearch(window);
        return Joined(window.statusTexts) + Joined(window.lines) + Joined(window.messages);
    });

    // The failed listing leaves the entry on L itself, now named from inside L.
    const int reason = GetParam() == "OtherFileSystem" ? EXDEV : EACCES;
    EXPECT_EQ(result, Joined({"T:\\L\\L", "T:\\L", "T:\\n.tmp", "Right MouseKey = QuickMenu",
                              "Search 1. [ *.TMP, , ,  ]",
                              "Not searched: T:\\L (" + SysErrorMessage(reason) + ")", "T:\\n.tmp",
                              "Press ESCAPE or RIGHT MOUSEKEY to cancel search"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, UnlistableTest,
                         ::testing::Values("OtherFileSystem", "NoReadPermission"),
                         [](const auto& instance) { return instance.param; });

// A folder whose listing breaks off part way, on the tests' own FUSE file system, which gives
// no entry kinds: the walk leaves the folder and says so, and a run cut short is not shown as
// a whole one.
struct BrokenListingCase {
    const char* name;
    std::function<void(BlockingFs&)> breaks;
    Calls lines;    // after the header
    Calls messages; // after the start message
};

class BrokenListingTest : public BlockingFsTest,
                          public ::testing::WithParamInterface<BrokenListingCase> {
protected:
    static constexpr int kDeadline = 300;

    BrokenListingTest() : BlockingFsTest(kDeadline, Wait::Sleep) {}
    void Mounted() override
    {
        ResetRunState();
        window.patterns = {"*.tmp", "", "", ""};
    }

    RecordingWindow window;
};

TEST_P(BrokenListingTest, IsToldWhereTheWalkLeftIt)
{
    for (const char* file : {"a.tmp", "d/a.tmp", "d/sub/x.tmp", "d/z.tmp", "z.tmp"})
        fs->File(file);
    SetDrives({{'t', fs->Root(), ""}});
    fs->UnknownTypes();
    GetParam().breaks(*fs);
    RunSearch(window);

    EXPECT_EQ(fs->FailedLate(), 0) << "the run waited for a held call without a deadline";
    Calls lines = {"Search 1. [ *.TMP, , ,  ]"};
    Append(lines, GetParam().lines);
    EXPECT_EQ(window.lines, lines);
    Calls messages = {"Press ESCAPE or RIGHT MOUSEKEY to cancel search"};
    Append(messages, GetParam().messages);
    EXPECT_EQ(window.messages, messages);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BrokenListingTest,
    ::testing::Values(
        // One entry whose kind cannot be read, the rest of the drive answering.
        BrokenListingCase{"AnEntryBelowTheRootCannotBeRead",
                          [](BlockingFs& fs) { fs.FailLookupOf("d/sub", EIO); },
                          {"T:\\a.tmp", "T:\\d\\a.tmp",
                           "Not searched: T:\\d (" + SysErrorMessage(EIO) + ")", "T:\\z.tmp"},
                          {}},
        BrokenListingCase{"AnEntryOfTheRootCannotBeRead",
                          [](BlockingFs& fs) { fs.FailLookupOf("d", EIO); },
                          {"T:\\a.tmp", "Search ended at T:\\ (" + SysErrorMessage(EIO) + ")"},
                          {}},
        // The drive stops answering in the middle of a folder below the root.
        BrokenListingCase{"TheDriveStopsAnsweringBelowTheRoot",
                          [](BlockingFs& fs) {
                              fs.File("d/m.tmp");
                              fs.HoldLookupOf("d/m.tmp");
                          },
                          {"T:\\a.tmp", "T:\\d\\a.tmp",
                           "Not searched: T:\\d (the drive does not answer)",
                           "Search ended at T:\\ (the drive does not answer)"},
                          {"Error reading drive: T (the drive does not answer)"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

class LinkTest : public WalkTest {
protected:
    FixtureTree outside{0}; // a folder that is no drive
};

TEST_F(LinkTest, LinksAreNeverFollowedAndAMatchingLinkIsDeletedAsALink)
{
    outside.File("x.tmp", "keep");
    outside.File("sub/y.tmp", "keep");
    tree.Link("B", outside.Root());            // a directory outside the drive
    tree.Link("c.tmp", outside.Host("x.tmp")); // a matching link to a file
    tree.Link("d.tmp", outside.Root());        // a matching link to a directory
    tree.Link("e.tmp", tree.Host("nowhere"));  // a dangling link
    window.showFiles = true;
    window.prompt = true;
    window.answers = {mrYes, mrYes, mrYes};
    RunSearch(window);

    EXPECT_EQ(window.statusTexts, (Calls{"T:\\B", "T:\\c.tmp", "T:\\d.tmp", "T:\\e.tmp",
                                         "Right MouseKey = QuickMenu"}));
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "(Deletet) T:\\c.tmp",
                                   "(Deletet) T:\\d.tmp", "(Deletet) T:\\e.tmp"}));
    EXPECT_FALSE(tree.Exists("c.tmp"));
    EXPECT_FALSE(tree.Exists("d.tmp"));
    EXPECT_FALSE(tree.Exists("e.tmp"));
    EXPECT_TRUE(tree.Exists("B"));
    EXPECT_TRUE(outside.Exists("x.tmp"));
    EXPECT_TRUE(outside.Exists("sub/y.tmp"));
    EXPECT_EQ(DeletedCount, 3);
}

TEST_F(LinkTest, ADirectorySwappedForALinkDuringTheWalkIsNotFollowed)
{
    // Root: a.tmp, B (in.tmp). While a.tmp is handled, B becomes a link to a folder outside.
    tree.File("a.tmp");
    tree.File("B/in.tmp");
    outside.File("out.tmp", "keep");
    window.showFiles = true;
    window.onProcess = [&](int pass) {
        if (pass != 1) return;
        std::filesystem::rename(tree.Host("B"), outside.Host("B-moved"));
        std::filesystem::create_directory_symlink(outside.Root(), tree.Host("B"));
    };
    RunSearch(window);

    for (const std::string& call : window.calls) {
        EXPECT_EQ(call.find("out.tmp"), std::string::npos) << call;
        EXPECT_EQ(call.find("in.tmp"), std::string::npos) << call;
    }
    // B was found a directory and is told as not searched, as a link or as no directory.
    ASSERT_EQ(window.lines.size(), 3u);
    EXPECT_EQ(Calls(window.lines.begin(), window.lines.begin() + 2),
              (Calls{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"}));
    EXPECT_TRUE(window.lines[2] == "Not searched: T:\\B (" + SysErrorMessage(ENOTDIR) + ")" ||
                window.lines[2] == "Not searched: T:\\B (" + SysErrorMessage(ELOOP) + ")")
        << window.lines[2];
    EXPECT_TRUE(outside.Exists("out.tmp"));
    EXPECT_TRUE(outside.Exists("B-moved/in.tmp"));
}

TEST_F(WalkTest, TwentyThousandDirectoriesAndFilesAreEachHandledOnce)
{
    // Four levels of twelve: 22,620 directories. Three matches in every directory of the
    // third level, each listed thirteen times, and one in every leaf: 25,921 matches.
    constexpr int width = 12;
    // In memory where we may mount, which makes the tree quick to build and remove.
    std::optional<ScopedMount> memory;
    if (MountUnavailable().empty()) memory.emplace("tmpfs", tree.Root(), "size=256m");
    RemakeDriveTable();
    std::set<std::string> dirs;
    std::set<std::string> found = {"T:\\***"};
    tree.File("***");
    std::vector<std::pair<std::string, std::string>> level = {{"", "T:"}};
    for (int depth = 1; depth <= 4; ++depth) {
        std::vector<std::pair<std::string, std::string>> next;
        for (const auto& [rel, prog] : level) {
            for (int i = 0; i < width; ++i) {
                const std::string name = "d" + std::to_string(i);
                const std::string childRel = rel.empty() ? name : rel + "/" + name;
                const std::string childProg = prog + "\\" + name;
                std::filesystem::create_directory(tree.Host(childRel));
                dirs.insert(childProg + "\\*.*");
                next.emplace_back(childRel, childProg);
            }
        }
        level = std::move(next);
        if (depth == 3) {
            for (const auto& [rel, prog] : level) {
                for (const char* name : {"k0.tmp", "k1.tmp", "k2.tmp"}) {
                    tree.File(rel + "/" + name);
                    found.insert(prog + "\\" + name);
                }
            }
        }
    }
    for (const auto& [rel, prog] : level) {
        tree.File(rel + "/leaf.tmp");
        tree.File(rel + "/other.txt");
        found.insert(prog + "\\leaf.tmp");
    }
    window.patterns = {"*.tmp", "***", "", ""};
    RunSearch(window);

    ASSERT_EQ(dirs.size(), 22620u);
    Calls entered(window.statusTexts.begin(), window.statusTexts.end() - 1);
    EXPECT_EQ(entered.size(), dirs.size());
    EXPECT_EQ(std::set<std::string>(entered.begin(), entered.end()), dirs);

    ASSERT_FALSE(window.lines.empty());
    EXPECT_EQ(window.lines.front(), "Search 1. [ *.TMP, ***, ,  ]");
    Calls listed(window.lines.begin() + 1, window.lines.end());
    EXPECT_EQ(listed.size(), found.size());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), found);
    EXPECT_EQ(FoundCount, static_cast<int>(found.size()));
}

} // namespace
