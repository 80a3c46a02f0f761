// The set-up and the end of a search run: header line, end lines, titles, counters, lock.
#include <stdexcept>

#include <gtest/gtest.h>

#include "fixture.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "searchrun.h"

namespace {

using Calls = std::vector<std::string>;

// The run's counters, number and mode are globals that outlive a test, so each test resets them
// before its first run. The tree and the window need no reset, because googletest builds a new
// fixture object per test.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRunState(); }

    FixtureTree tree;
    RecordingWindow window;
};

// An empty slot keeps its separator in the expected header, so "*.tmp" alone gives "[ *.TMP, , ,
// ]" with two blanks before the bracket.
struct HeaderCase {
    const char* name;
    std::array<AnsiString, 4> patterns; // slots 1 to 4
    const char* header;
};

class HeaderTest : public RunTest, public ::testing::WithParamInterface<HeaderCase> {};

// Upper-casing touches ASCII letters only: the two-byte UTF-8 letters in the last case come out
// unchanged, and blanks around a pattern stay.
TEST_P(HeaderTest, ShowsTheFourPatternsUpperCasedInSlotOrder)
{
    // Gives the root an entry, since an empty root would end the run with the drive error.
    tree.File("x");
    window.patterns = GetParam().patterns;
    RunSearch(window);
    ASSERT_FALSE(window.lines.empty());
    EXPECT_EQ(window.lines.front(), GetParam().header);
}

// The case names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Patterns, HeaderTest,
    ::testing::Values(HeaderCase{"FirstOnly", {"*.tmp", "", "", ""}, "Search 1. [ *.TMP, , ,  ]"},
                      // The field labelled "2." is slot 4, the one labelled "3." slot 2.
                      HeaderCase{"SlotOrder", {"", "b", "", "a"}, "Search 1. [ , B, , A ]"},
                      HeaderCase{"AllEmpty", {"", "", "", ""}, "Search 1. [ , , ,  ]"},
                      HeaderCase{"BlanksCaseAndUtf8",
                                 {" x ", "*.Bak ", "\xc3\xa9t\xc3\xa9.txt", "readme.*"},
                                 "Search 1. [  X , *.BAK , \xc3\xa9T\xc3\xa9.TXT, README.* ]"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(RunTest, EachRunTakesTheNextNumberAndStartsItsCountersAtZero)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    window.patterns = {"*.tmp", "", "", ""};
    window.prompt = true;
    // One answer per match, taken in walk order: a.tmp is deleted and b.tmp kept. A refused file
    // still counts as found, hence 2 found and 1 deleted.
    window.answers = {mrYes, mrNo};
    // The header shows the number held at the start and the run then raises it: 7 is printed and 8
    // is left for the next run.
    SearchNo = 7;
    RunSearch(window);
    EXPECT_EQ(FoundCount, 2);
    EXPECT_EQ(DeletedCount, 1);
    EXPECT_EQ(SearchNo, 8);

    window.prompt = false;
    RunSearch(window);
    EXPECT_EQ(SearchNo, 9);
    EXPECT_EQ(FoundCount, 1); // b.tmp, kept by the first run
    EXPECT_EQ(DeletedCount, 0);
    EXPECT_EQ(window.lines, (Calls{"Search 7. [ *.TMP, , ,  ]", "(Deletet) T:\\a.tmp", "T:\\b.tmp",
                                   "Search 8. [ *.TMP, , ,  ]", "T:\\b.tmp"}));
}

TEST_F(RunTest, TheModeComesFromTheRadioButtonsAtTheStart)
{
    tree.File("a.tmp");
    window.patterns = {"*.tmp", "", "", ""};
    // Set opposite to the window's choice, so the check below passes only if the run overwrites
    // it.
    PromptMode = true;
    window.prompt = false;
    RunSearch(window); // a question would fail the test
    EXPECT_FALSE(PromptMode);
    EXPECT_TRUE(tree.Exists("a.tmp"));
}

// The selected letter may have either case, while the messages and SearchDrive use upper case.
struct DriveErrorCase {
    const char* name;
    char selected;
    bool emptyRoot;
    const char* letter;
};

class DriveErrorTest : public RunTest, public ::testing::WithParamInterface<DriveErrorCase> {};

TEST_P(DriveErrorTest, TellsTheUserAndAddsTheErrorLineOnly)
{
    const DriveErrorCase& c = GetParam();
    // The unknown-drive case keeps a matching file on T, so its error comes from the letter and
    // not from a lack of files.
    if (!c.emptyRoot) tree.File("a.tmp");
    window.drive = c.selected;
    window.patterns = {"*.tmp", "", "", ""};
    // Stale values from an imagined earlier run: the counters must be zeroed even when the drive
    // fails, while the size after the run must stay as it was.
    FoundCount = 5;
    DeletedCount = 5;
    DiskSizeAfter = "4711";
    RunSearch(window);

    const std::string letter = c.letter;
    Calls expected = SetUpCalls("Search 1. [ *.TMP, , ,  ]");
    // Unlike a normal end, this one shows a message and no status window. The text after the bar
    // is the window title at that moment, so the title has to change before the message appears.
    const Calls end = {"EnableClear",
                       "Title:Scourly (Done)",
                       "Message:Error reading drive: " + letter +
                           " (No files or drive not ready)|Scourly (Done)",
                       "List:Error reading drive: " + letter,
                       "Unlock",
                       "Status:Right MouseKey = QuickMenu"};
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(SearchDrive, letter[0]);
    EXPECT_EQ(FoundCount, 0);
    EXPECT_EQ(DeletedCount, 0);
    EXPECT_EQ(DiskSizeAfter, "4711");
    // A failed run uses up its number too.
    EXPECT_EQ(SearchNo, 2);
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveErrorTest,
                         ::testing::Values(DriveErrorCase{"UnknownDrive", 'q', false, "Q"},
                                           DriveErrorCase{"EmptyRoot", 't', true, "T"},
                                           DriveErrorCase{"UpperCaseLetter", 'T', true, "T"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(RunTest, ARunWithoutMatchesEndsWithNoFilesFound)
{
    tree.File("a.txt");
    tree.File("d/b.txt");
    window.patterns = {"*.tmp", "", "", ""};
    window.title = "Scourly (Done)"; // the title the last run left
    RunSearch(window);

    ASSERT_GE(window.calls.size(), 2u);
    // The caption is still the old title, which shows that the opening message comes before the
    // run sets a title of its own.
    EXPECT_EQ(window.calls[1],
              "Message:Press ESCAPE or RIGHT MOUSEKEY to cancel search|Scourly (Done)");
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "No files found."}));
    const Calls tail(window.calls.end() - 6, window.calls.end());
    EXPECT_EQ(tail, (Calls{"EnableClear", "Title:Scourly (Done)", "List:No files found.",
                           "ShowStatusWindow", "Unlock", "Status:Right MouseKey = QuickMenu"}));
}

TEST_F(RunTest, AClearDuringTheRunCountsOnlyTheLaterMatches)
{
    tree.File("a.tmp");
    tree.File("b.txt");
    window.patterns = {"*.tmp", "", "", ""};
    // The status window's Clear sets FoundCount to 0 between two entries.
    window.onProcess = [](int pass) {
        // Pass 1 is a.tmp, already counted and listed. Nothing matches afterwards, so the count
        // ends at 0 and the closing line says so although the list holds a match.
        if (pass == 1) FoundCount = 0;
    };
    RunSearch(window);
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp", "No files found."}));
}

TEST_F(RunTest, FreeSpaceIsMeasuredBeforeAndAfter)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const ScopedMount mount("tmpfs", tree.Root(), "size=1m");
    RemakeDriveTable();
    tree.File("big.tmp", std::string(100 * 1024, 'x'));
    window.patterns = {"*.tmp", "", "", ""};
    window.prompt = true;
    window.answers = {mrYes};
    RunSearch(window);
    EXPECT_EQ(DiskSizeBefore, "924");
    EXPECT_EQ(DiskSizeAfter, "1024");
    EXPECT_EQ(window.lines.back(), "(Deletet) T:\\big.tmp");
}

// A window whose list refuses the found line, as a failing platform operation would.
class FailingWindow : public RecordingWindow {
public:
    void AddListLine(const AnsiString& line) override
    {
        // Records the line before throwing, so the failure strikes in mid-walk, after the header
        // was accepted and while the window is locked.
        RecordingWindow::AddListLine(line);
        if (line == "T:\\a.tmp") throw std::runtime_error("list is full");
    }
};

TEST_F(RunTest, AnErrorFromAWindowOperationLeavesTheWindowUnlocked)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    FailingWindow failing;
    failing.patterns = {"*.tmp", "", "", ""};
    EXPECT_THROW(RunSearch(failing), std::runtime_error);
    EXPECT_FALSE(failing.locked);
    EXPECT_FALSE(Searching);
    // The error skips the usual closing calls, even the status text that normally follows the
    // unlocking.
    EXPECT_EQ(failing.calls.back(), "Unlock");
    // The window can start the next run.
    RecordingWindow next;
    next.patterns = {"*.tmp", "", "", ""};
    RunSearch(next);
    EXPECT_EQ(next.lines.back(), "T:\\b.tmp");
}

} // namespace
