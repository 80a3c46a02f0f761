// Found files: the questions, deletion, the list lines and the counters of a search run.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "casename.h"

#include "blockingfs.h"
#include "fixture.h"
#include "found.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "searchrun.h"

namespace {

using Calls = std::vector<std::string>;

// What the window's log adds to the text of a found-file question. Asked() returns the text with
// this suffix and window.questions holds the bare text, so a test that compares with Asked() also
// checks which buttons were offered.
constexpr const char* FoundButtons = " [Yes No Cancel All]";
// The second questions, about read-only files and protected names, offer just these two buttons. A
// run can therefore not be cancelled or switched to All from there.
constexpr const char* YesNo = " [Yes No]";

// googletest builds a new fixture object for each test, so the tree and the recording window start
// fresh, while the state of a run lives in globals such as Searching and DeletedCount and must be
// reset by SetUp.
class FoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FoundCount, DeletedCount, Searching and PromptMode are shared by all tests of the
        // process; without the reset one test's run would show in the expectations of the next.
        ResetRunState();
        // Runs start by asking about each match. Tests of the non-stop mode turn this off before
        // they call RunSearch.
        window.prompt = true;
        // Written in lower case here but shown in upper case in the header line, which is why the
        // tests expect "*.TMP, *.SYS, *.BAT, *.COM". The patterns .sys, .bat and .com are there
        // for the protected names.
        window.patterns = {"*.tmp", "*.sys", "*.bat", "*.com"};
    }

    // Filters the window's call log down to the questions, in the order they were asked, each
    // ending in its button list.
    Calls Asked() const { return window.Calls("Ask"); }

    // Files in D with those modes, which D, made read-only, keeps from being deleted; their owner
    // (nobody, under root) may still change their modes.
    void KeptFiles(std::initializer_list<std::pair<const char*, unsigned>> files)
    {
        for (const auto& [rel, mode] : files) {
            tree.File(rel);
            tree.Chmod(rel, mode);
            if (RunningAsRoot()) {
                // In a helper a failed ASSERT returns from the helper only, not from the test.
                // Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that the test does not go on
                // with files of the wrong owner.
                ASSERT_EQ(lchown(tree.Host(rel).c_str(), 65534, 65534), 0);
            }
        }
        // The unprivileged user must be able to list and pass through the drive's root, or the
        // search would never get as far as D.
        tree.Chmod("", 0755);
        // This comes last, because without root's privileges no file can be created in D any more.
        // Removing a name needs write permission on the directory, not on the file, so mode 0555
        // makes the deletions fail with EACCES whatever the files' own modes are.
        tree.Chmod("D", 0555);
    }

    // The drive T: of the tests: a file made here as "D/x.tmp" is expected in questions and list
    // lines as "T:\D\x.tmp".
    FixtureTree tree;
    RecordingWindow window;
};

struct AnswerCase {
    const char* name;
    // Given to a.tmp alone; a question about b.tmp is answered No in each case.
    int answer;
    Calls lines;       // after the header
    bool aGone, bGone; // a.tmp, b.tmp
    Calls asked;       // the questions
    int deleted;
    bool cancelled;
};

class FoundQuestionTest : public FoundTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FoundQuestionTest, TheAnswerDecides)
{
    const AnswerCase& c = GetParam();
    tree.File("a.tmp");
    tree.File("b.tmp");
    // Answers by the text and not from a queue. Since b.tmp would get No, its deletion in the
    // "All" case can only come from All having been remembered, not from a second answer.
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        return text == "Delete: T:\\a.tmp" ? c.answer : mrNo;
    };
    RunSearch(window);

    Calls lines = {"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(window.lines, lines);
    EXPECT_EQ(tree.Exists("a.tmp"), !c.aGone);
    EXPECT_EQ(tree.Exists("b.tmp"), !c.bGone);
    EXPECT_EQ(Asked(), c.asked);
    EXPECT_EQ(DeletedCount, c.deleted);
    // Each found file gets one list line, deleted or not, so the count equals the number of
    // expected lines: 2 in general, and 1 after Cancel, when b.tmp is never reached.
    EXPECT_EQ(FoundCount, static_cast<int>(c.lines.size()));
    // This text ends every run. A cancelled run has the termination text before it, so the
    // expected list grows at the front.
    Calls status = {"Right MouseKey = QuickMenu"};
    if (c.cancelled) status.insert(status.begin(), "Search terminatet...");
    EXPECT_EQ(window.statusTexts, status);
    // Searching is cleared by a stop, not by the end of the run: it is still true after a run that
    // went through all its files.
    EXPECT_EQ(Searching, !c.cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FoundQuestionTest,
    ::testing::Values(AnswerCase{.name = "Yes",
                                 .answer = mrYes,
                                 .lines = {"(Deletet) T:\\a.tmp", "T:\\b.tmp"},
                                 .aGone = true,
                                 .bGone = false,
                                 .asked = {std::string("Delete: T:\\a.tmp") + FoundButtons,
                                           std::string("Delete: T:\\b.tmp") + FoundButtons},
                                 .deleted = 1,
                                 .cancelled = false},
                      AnswerCase{.name = "No",
                                 .answer = mrNo,
                                 .lines = {"T:\\a.tmp", "T:\\b.tmp"},
                                 .aGone = false,
                                 .bGone = false,
                                 .asked = {std::string("Delete: T:\\a.tmp") + FoundButtons,
                                           std::string("Delete: T:\\b.tmp") + FoundButtons},
                                 .deleted = 0,
                                 .cancelled = false},
                      // Cancel still counts, records and lists the file, then the run ends.
                      AnswerCase{.name = "Cancel",
                                 .answer = mrCancel,
                                 .lines = {"T:\\a.tmp"},
                                 .aGone = false,
                                 .bGone = false,
                                 .asked = {std::string("Delete: T:\\a.tmp") + FoundButtons},
                                 .deleted = 0,
                                 .cancelled = true},
                      // All deletes the rest without the found-file question.
                      AnswerCase{.name = "All",
                                 .answer = mrAll,
                                 .lines = {"(Deletet) T:\\a.tmp", "(Deletet) T:\\b.tmp"},
                                 .aGone = true,
                                 .bGone = true,
                                 .asked = {std::string("Delete: T:\\a.tmp") + FoundButtons},
                                 .deleted = 2,
                                 .cancelled = false}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(FoundTest, TheTitleMarksTheQuestionAndEveryFoundFile)
{
    tree.File("a.tmp");
    window.answers = {mrYes};
    RunSearch(window);
    // Searches the complete log instead of the questions alone, because the order between the
    // question, the titles and the list line is what is checked.
    const auto ask = std::find(window.calls.begin(), window.calls.end(),
                               std::string("Ask:Delete: T:\\a.tmp") + FoundButtons);
    ASSERT_NE(ask, window.calls.end());
    // The range is half open, from ask - 1 up to but not including ask + 4, which gives five
    // records: the title set for the question, the question, the list line, the title set back,
    // and EnableClear.
    EXPECT_EQ(Calls(ask - 1, ask + 4),
              (Calls{"Title:Scourly (Message)", *ask, "List:(Deletet) T:\\a.tmp",
                     "Title:Scourly (Searching)", "EnableClear"}));
}

TEST_F(FoundTest, CancelStopsBeforeTheNextEntryButCompletesItsPass)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    window.answers = {mrCancel};
    RunSearch(window);
    const auto ask = std::find(window.calls.begin(), window.calls.end(),
                               std::string("Ask:Delete: T:\\a.tmp") + FoundButtons);
    ASSERT_NE(ask, window.calls.end());
    // Compares everything from the question to the end of the log, so a question, a list line or a
    // title for b.tmp would show up as an extra record. The termination status comes before
    // a.tmp's own list line: the stop takes effect at the answer, and the pass is finished after
    // it.
    EXPECT_EQ(Calls(ask, window.calls.end()),
              (Calls{*ask, "Status:Search terminatet...", "List:T:\\a.tmp",
                     "Title:Scourly (Searching)", "EnableClear", "Title:Scourly (Done)",
                     "ShowStatusWindow", "Unlock", "Status:Right MouseKey = QuickMenu"}));
    EXPECT_FALSE(Searching);
}

TEST_F(FoundTest, EachFileIsAskedAboutOnceThoughItsDirectoryIsListedAgain)
{
    // Root and D are each listed again after their subdirectory.
    tree.File("a.tmp");
    tree.File("D/E/e.tmp");
    tree.File("D/x.tmp");
    // One answer for each file. If the second listing of the root or of D brought a file up again,
    // there would be more questions than answers.
    window.answers = {mrNo, mrNo, mrNo};
    RunSearch(window);
    // A subdirectory is searched before the later entries of its parent, so D\E\e.tmp comes before
    // D\x.tmp although both are below D.
    EXPECT_EQ(Asked(), (Calls{std::string("Delete: T:\\a.tmp") + FoundButtons,
                              std::string("Delete: T:\\D\\E\\e.tmp") + FoundButtons,
                              std::string("Delete: T:\\D\\x.tmp") + FoundButtons}));
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "T:\\a.tmp",
                                   "T:\\D\\E\\e.tmp", "T:\\D\\x.tmp"}));
}

TEST_F(FoundTest, NonStopModeAsksNothingAndDeletesNothing)
{
    tree.File("a.tmp");
    // A protected name and, below, a read-only file: with PromptMode on, deleting either would
    // need a second question, so both show that non-stop mode reaches none of the questions.
    tree.File("D/CONFIG.SYS");
    tree.File("r.tmp");
    tree.Chmod("r.tmp", 0444);
    window.prompt = false;
    RunSearch(window); // any question fails the test
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "T:\\a.tmp",
                                   "T:\\D\\CONFIG.SYS", "T:\\r.tmp"}));
    EXPECT_TRUE(tree.Exists("a.tmp"));
    EXPECT_TRUE(tree.Exists("D/CONFIG.SYS"));
    EXPECT_TRUE(tree.Exists("r.tmp"));
    EXPECT_EQ(FoundCount, 3);
    EXPECT_EQ(DeletedCount, 0);
    // Four times "Searching" is once at the start and once after each of the three found files.
    // "Message" does not occur, since no question was opened.
    EXPECT_EQ(window.Calls("Title"),
              (Calls{"Scourly (Searching)", "Scourly (Searching)", "Scourly (Searching)",
                     "Scourly (Searching)", "Scourly (Done)"}));
}

// The second question a deletion may need, after Yes to the found-file question.
struct SecondCase {
    // Also the source of the expected program name: "BACKUP/CONFIG.SYS" becomes
    // "T:\BACKUP\CONFIG.SYS".
    const char* rel; // host path under the root
    bool readOnly;
    // The text without its buttons; the test adds the Yes and No suffix. An empty text also means
    // that the answer below is not queued.
    const char* question; // "" when none comes
    int answer;
    bool deleted;
};

class SecondQuestionTest : public FoundTest, public ::testing::WithParamInterface<SecondCase> {};

TEST_P(SecondQuestionTest, GuardsReadOnlyFilesAndProtectedNames)
{
    const SecondCase& c = GetParam();
    tree.File(c.rel);
    if (c.readOnly) tree.Chmod(c.rel, 0444);
    // Builds the name part by part: "T:" plus "\BACKUP" plus "\CONFIG.SYS" for the host path
    // "BACKUP/CONFIG.SYS".
    std::string full = "T:";
    for (const auto& part : std::filesystem::path(c.rel))
        full += "\\" + part.string();
    // The first answer is Yes in all cases, because the second question comes only after it. The
    // second answer is queued only where a second question is expected, so an unexpected one is
    // not silently answered.
    window.answers = {mrYes};
    if (*c.question) window.answers.push_back(c.answer);
    RunSearch(window);

    Calls asked = {"Delete: " + full + FoundButtons};
    if (*c.question) asked.push_back(c.question + std::string(YesNo));
    EXPECT_EQ(Asked(), asked);
    EXPECT_EQ(tree.Exists(c.rel), !c.deleted);
    // The file is the only match, so its line is the last one. For r.tmp it reads "(Deletet)
    // T:\r.tmp" after Yes and "T:\r.tmp" otherwise.
    EXPECT_EQ(window.lines.back(), (c.deleted ? "(Deletet) " : "") + full);
    EXPECT_EQ(DeletedCount, c.deleted ? 1 : 0);
    EXPECT_EQ(FoundCount, 1);
    EXPECT_EQ(window.messages.size(), 1u) << "no message but the start message";
    // Refusing the second question must leave the file as it was, so the read-only mode may not
    // have been lifted before the answer was known.
    if (c.readOnly && !c.deleted) {
        EXPECT_EQ(ModeOf(tree.Host(c.rel)), 0444);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondQuestionTest,
    ::testing::Values(
        SecondCase{"r.tmp", true, "T:\\r.tmp is ReadOnly, delete anyway?", mrYes, true},
        SecondCase{"r.tmp", true, "T:\\r.tmp is ReadOnly, delete anyway?", mrNo, false},
        // The close box answers Cancel, which keeps the file like No.
        SecondCase{"r.tmp", true, "T:\\r.tmp is ReadOnly, delete anyway?", mrCancel, false},
        SecondCase{"BACKUP/CONFIG.SYS", false,
                   "Are you sure you wan't to delete: T:\\BACKUP\\CONFIG.SYS", mrYes, true},
        SecondCase{"BACKUP/CONFIG.SYS", false,
                   "Are you sure you wan't to delete: T:\\BACKUP\\CONFIG.SYS", mrNo, false},
        SecondCase{"AUTOEXEC.BAT", false, "Are you sure you wan't to delete: T:\\AUTOEXEC.BAT",
                   mrNo, false},
        SecondCase{"COMMAND.COM", false, "Are you sure you wan't to delete: T:\\COMMAND.COM",
                   mrCancel, false},
        SecondCase{"WIN.COM", false, "Are you sure you wan't to delete: T:\\WIN.COM", mrYes, true},
        // Protected names are compared exactly.
        SecondCase{"config.sys", false, "", 0, true}, SecondCase{"Config.Sys", false, "", 0, true},
        SecondCase{"XCONFIG.SYS", false, "", 0, true},
        // A read-only file with a protected name gets the read-only question only.
        SecondCase{"CONFIG.SYS", true, "T:\\CONFIG.SYS is ReadOnly, delete anyway?", mrYes, true}),
    [](const auto& instance) {
        // googletest needs each name within a suite to be unique. r.tmp and BACKUP/CONFIG.SYS
        // occur several times with different answers, so the path alone is not enough and the
        // answer is part of the name.
        const SecondCase& c = instance.param;
        const char* answer = !*c.question        ? "NotAsked"
                             : c.answer == mrYes ? "Yes"
                             : c.answer == mrNo  ? "No"
                                                 : "Cancel";
        return CaseName(c.rel) + (c.readOnly ? "_ReadOnly_" : "_") + answer;
    });

TEST_F(FoundTest, AllKeepsTheOtherQuestionsAndLastsForThisRunOnly)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    tree.Chmod("b.tmp", 0444);
    tree.File("c/CONFIG.SYS");
    tree.File("d.tmp");
    // All answers the found-file question for a.tmp and for everything after it. Yes then goes to
    // the read-only question of b.tmp and No to the protected name in c. Nothing is left for
    // d.tmp, which must be deleted without a question.
    window.answers = {mrAll, mrYes, mrNo};
    RunSearch(window);
    EXPECT_EQ(Asked(),
              (Calls{std::string("Delete: T:\\a.tmp") + FoundButtons,
                     std::string("T:\\b.tmp is ReadOnly, delete anyway?") + YesNo,
                     std::string("Are you sure you wan't to delete: T:\\c\\CONFIG.SYS") + YesNo}));
    EXPECT_EQ(window.lines,
              (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "(Deletet) T:\\a.tmp",
                     "(Deletet) T:\\b.tmp", "T:\\c\\CONFIG.SYS", "(Deletet) T:\\d.tmp"}));
    // Deleted are a.tmp, b.tmp and d.tmp; CONFIG.SYS was kept by its No but still counts as found.
    EXPECT_EQ(DeletedCount, 3);
    EXPECT_EQ(FoundCount, 4);
    // With All the title stays on "Searching".
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "Title:Scourly (Message)"), 1);

    // The next run asks again.
    tree.File("e.tmp");
    // Two matches are left, CONFIG.SYS from the first run and the new e.tmp. CONFIG.SYS now gets
    // the found-file question that All had suppressed, and No to it means that the second question
    // does not follow.
    window.answers = {mrNo, mrNo};
    // The window goes on collecting over several runs, so the questions of the first run have to
    // go before the second is compared.
    window.questions.clear();
    RunSearch(window);
    EXPECT_EQ(window.questions, (Calls{"Delete: T:\\c\\CONFIG.SYS", "Delete: T:\\e.tmp"}));
}

TEST_F(FoundTest, UnderAllAStopMadeSinceTheLastEntryKeepsTheNextFile)
{
    tree.File("a.tmp");
    tree.File("b.tmp");
    tree.File("c.tmp");
    window.answers = {mrAll};
    // The stop arrives while b.tmp is about to be deleted without a question (the first look
    // comes right after the answer All).
    window.onProcessNow = [&] {
        // Look 1 belongs to a.tmp, right after the answer All, and look 2 to b.tmp, just before it
        // would be deleted. Clearing Searching at look 2 therefore has to save b.tmp.
        if (window.pumpsNow == 2) Searching = false;
    };
    RunSearch(window);
    // Two looks and no third: the run ended with b.tmp and never came to c.tmp.
    EXPECT_EQ(window.pumpsNow, 2);
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_TRUE(tree.Exists("b.tmp"));
    EXPECT_TRUE(tree.Exists("c.tmp"));
    // The file at which the stop was noticed is still listed and counted, only without the mark:
    // two files found, one deleted.
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]",
                                   "(Deletet) T:\\a.tmp", "T:\\b.tmp"}));
    EXPECT_EQ(DeletedCount, 1);
    EXPECT_EQ(FoundCount, 2);
    EXPECT_EQ(window.Calls("ShowStatusWindow").size(), 1u);

    // Answered one by one, or not deleting at all, a run keeps the cheap pump.
    for (const bool prompt : {true, false}) {
        // a.tmp was deleted by the run before and is made again. In the first round a.tmp, b.tmp
        // and c.tmp use up the three answers; in the second only a.tmp exists and nothing is
        // asked.
        tree.File("a.tmp");
        window.prompt = prompt;
        window.answers = {mrYes, mrYes, mrYes};
        window.pumpsNow = 0;
        RunSearch(window);
        // The additional look before a deletion is made under All only. With a question for each
        // file, the question itself gives the user the chance to stop.
        EXPECT_EQ(window.pumpsNow, 0);
    }
}

// The mode belongs to the file, not to the name: the reset of a read-only file may not reach
// its other names.
class SecondNameTest : public FoundTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondNameTest, KeepsItsModeOwnerAndContents)
{
    // Only the variant with the second name outside the drive needs a mount. For the other one the
    // reason is empty and the test goes on.
    if (const std::string why = GetParam() ? MountUnavailable() : ""; !why.empty())
        GTEST_SKIP() << why;
    // Gives D/ro.tmp a second name, on the drive or outside it; Other() is the host path of that
    // name.
    const SecondName second(tree, "D/ro.tmp", GetParam());
    // Taken before the run, as the text that the surviving name is compared with afterwards.
    const std::string before = FileStateOf(second.Other());
    window.answers = {mrYes, mrYes};
    RunSearch(window);
    // The file is read-only, so its deletion passes through the second question. This is the path
    // on which the mode could be changed, and a changed mode would show under the other name too.
    EXPECT_EQ(Asked(), (Calls{std::string("Delete: T:\\D\\ro.tmp") + FoundButtons,
                              std::string("T:\\D\\ro.tmp is ReadOnly, delete anyway?") + YesNo}));
    EXPECT_FALSE(tree.Exists("D/ro.tmp"));
    EXPECT_EQ(DeletedCount, 1);
    // Mode, owner and contents must be the same as before. Only the link count may differ, from 2
    // to 1, since one of the two names is gone.
    EXPECT_EQ(FileStateOf(second.Other()),
              std::regex_replace(before, std::regex("links 2"), "links 1"));
}

INSTANTIATE_TEST_SUITE_P(Where, SecondNameTest, ::testing::Values(false, true),
                         [](const auto& instance) {
                             return instance.param ? "OutsideTheDrive" : "OnTheDrive";
                         });

// PromptMode is read anew at each match; a switch from the popup menu applies to the next.
struct SwitchCase {
    const char* name;
    bool startInPrompt;
    // Element 0 is applied in pass 1, element 1 in pass 2; passes beyond the end leave the mode
    // alone.
    std::vector<bool> modeAfterPass; // PromptMode set in the pump of passes 1, 2, ...
    std::deque<int> answers;
    Calls asked;
    Calls lines;
};

class ModeSwitchTest : public FoundTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ModeSwitchTest, AppliesFromTheNextMatch)
{
    const SwitchCase& c = GetParam();
    tree.File("a.tmp");
    tree.File("b.tmp");
    tree.File("c.tmp");
    window.prompt = c.startInPrompt;
    window.answers = c.answers;
    // Runs in the pump between two matches. Pass 1 falls after a.tmp and before b.tmp, so a mode
    // set there decides about b.tmp. In "AllSurvivesASwitch" pass 1 turns prompting off, b.tmp is
    // only listed, and pass 2 turns it on again, so that c.tmp is deleted under the All given for
    // a.tmp.
    window.onProcess = [&](int pass) {
        if (pass <= static_cast<int>(c.modeAfterPass.size()))
            PromptMode = c.modeAfterPass[static_cast<std::size_t>(pass - 1)];
    };
    RunSearch(window);
    EXPECT_EQ(window.questions, c.asked);
    Calls lines = {"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(window.lines, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ModeSwitchTest,
    ::testing::Values(SwitchCase{.name = "ToNonStop",
                                 .startInPrompt = true,
                                 .modeAfterPass = {false},
                                 .answers = {mrNo},
                                 .asked = {"Delete: T:\\a.tmp"},
                                 .lines = {"T:\\a.tmp", "T:\\b.tmp", "T:\\c.tmp"}},
                      SwitchCase{.name = "ToPrompt",
                                 .startInPrompt = false,
                                 .modeAfterPass = {true},
                                 .answers = {mrYes, mrNo},
                                 .asked = {"Delete: T:\\b.tmp", "Delete: T:\\c.tmp"},
                                 .lines = {"T:\\a.tmp", "(Deletet) T:\\b.tmp", "T:\\c.tmp"}},
                      // All survives a switch to non-stop and back.
                      SwitchCase{
                          .name = "AllSurvivesASwitch",
                          .startInPrompt = true,
                          .modeAfterPass = {false, true},
                          .answers = {mrAll},
                          .asked = {"Delete: T:\\a.tmp"},
                          .lines = {"(Deletet) T:\\a.tmp", "T:\\b.tmp", "(Deletet) T:\\c.tmp"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(FoundTest, AFileNamedLikeTheOldPlaceholderIsFound)
{
    tree.File("***");
    tree.File("D/***");
    window.patterns = {"***", "", "", ""};
    // The root's file is kept and the one in D deleted, so the two, which have the same name, are
    // seen to be handled separately.
    window.answers = {mrNo, mrYes};
    RunSearch(window);
    EXPECT_EQ(window.questions, (Calls{"Delete: T:\\***", "Delete: T:\\D\\***"}));
    // Empty patterns keep their places in the header, which leaves nothing but blanks between the
    // commas.
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ ***, , ,  ]", "T:\\***", "(Deletet) T:\\D\\***"}));
    EXPECT_TRUE(tree.Exists("***"));
    EXPECT_FALSE(tree.Exists("D/***"));
}

// Names whose bytes must reach DeleteFile unchanged.
struct NameCase {
    const char* label;
    const char* rel; // host path under the root
    const char* pattern;
    // Spelled out and not derived from the host path, because the two differ where a Linux name
    // contains a backslash.
    const char* fullName; // as the program names it
};

class NameTest : public FoundTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, IsListedAndDeletedByItsExactBytes)
{
    const NameCase& c = GetParam();
    tree.File(c.rel, "x");
    tree.File("other.txt");
    window.patterns = {c.pattern, "", "", ""};
    // With this on, the run also writes the name of the file to the status line, where it is
    // looked for below: the bytes have to survive on that way too.
    window.showFiles = true;
    window.answers = {mrYes};
    RunSearch(window);
    EXPECT_EQ(window.questions, Calls{std::string("Delete: ") + c.fullName});
    // The header and one match. It is asserted because the next check reads the element at index
    // 1.
    ASSERT_EQ(window.lines.size(), 2u);
    EXPECT_EQ(window.lines[1], std::string("(Deletet) ") + c.fullName);
    EXPECT_NE(std::find(window.statusTexts.begin(), window.statusTexts.end(), c.fullName),
              window.statusTexts.end());
    EXPECT_FALSE(tree.Exists(c.rel));
    EXPECT_TRUE(tree.Exists("other.txt"));
    EXPECT_EQ(DeletedCount, 1);
}

// A backslash inside a host name is shown as a slash, which no Linux file name can contain, so the
// name can be turned back without doubt: the host's "a\b.tmp" is "T:\a/b.tmp". The trailing blank
// of "*.tmp " is part of the pattern, and "readme.*" also finds a name without a dot, in either
// case of letters.
INSTANTIATE_TEST_SUITE_P(
    BadInput, NameTest,
    ::testing::Values(NameCase{"InvalidUtf8", "\xff\xfe.tmp", "*.tmp", "T:\\\xff\xfe.tmp"},
                      NameCase{"Backslash", "a\\b.tmp", "*.tmp", "T:\\a/b.tmp"},
                      NameCase{"BackslashInDirectory", "d\\x/f.tmp", "*.tmp", "T:\\d/x\\f.tmp"},
                      NameCase{"Newline", "a\nb.tmp", "*.tmp", "T:\\a\nb.tmp"},
                      NameCase{"Blanks", " a b .tmp ", "*.tmp ", "T:\\ a b .tmp "},
                      NameCase{"SeveralDots", "a.b.c.tmp", "a.b.c.tmp", "T:\\a.b.c.tmp"},
                      NameCase{"NoDot", "README", "readme.*", "T:\\README"},
                      NameCase{"InSubdirectory", "sub/dir/n.tmp", "*.tmp", "T:\\sub\\dir\\n.tmp"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST_F(FoundTest, NamesThatOnlyLookAlikeAreNotFound)
{
    tree.File(" a b .tmp"); // no trailing blank
    tree.File("a.b.c.tmp"); // its extension is "b.c.tmp"
    tree.File("README.OLD.TXT");
    window.patterns = {"*.tmp ", "readme.*", "", ""};
    // No question can come in this mode, so a wrong match would appear in the list instead of "No
    // files found."
    window.prompt = false;
    RunSearch(window);
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP , README.*, ,  ]", "No files found."}));
}

// A deletion that fails is reported as failed and leaves the file as it was listed.
TEST_F(FoundTest, AFileRemovedBeforeItsDeletionIsReportedNotMarked)
{
    tree.File("gone.tmp");
    tree.File("next.tmp");
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        // The file disappears while its question is open, so the Yes that follows leads to a
        // deletion that has nothing left to delete.
        if (text == "Delete: T:\\gone.tmp") std::filesystem::remove(tree.Host("gone.tmp"));
        return mrYes;
    };
    RunSearch(window);
    EXPECT_EQ(window.messages,
              (Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search",
                     "T:\\gone.tmp could not be deleted: " + SysErrorMessage(ENOENT)}));
    // DeleteFailedText is compared once with the text written out, because other tests use it to
    // build what they expect.
    EXPECT_EQ(DeleteFailedText("T:\\gone.tmp", ENOENT),
              "T:\\gone.tmp could not be deleted: " + SysErrorMessage(ENOENT));
    // Index 0 is the start message. A recorded message consists of its text, a bar and the title
    // of the box.
    EXPECT_EQ(window.Calls("Message")[1], "T:\\gone.tmp could not be deleted: " +
                                              SysErrorMessage(ENOENT) + "|Scourly (Message)");
    // The mark stands for a deletion that succeeded, so gone.tmp is listed without it; the run
    // then goes on with next.tmp.
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "T:\\gone.tmp",
                                   "(Deletet) T:\\next.tmp"}));
    EXPECT_EQ(DeletedCount, 1);
    EXPECT_EQ(FoundCount, 2);
}

// A match already gone when it is reached in its listing was never seen as a file: what is put
// under its name before the answer is no file the user was asked about.
TEST_F(FoundTest, AFileGoneBeforeItIsReachedIsNotDeletedWhenItsNameComesBack)
{
    tree.File("a.tmp");
    tree.File("b.tmp", "listed");
    // Both changes hang on questions: b.tmp vanishes at the question for a.tmp, after the root was
    // listed, and a new file takes its name at the question for b.tmp itself.
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        // The root is listed already: b.tmp stays in the listing though it is gone.
        if (text == "Delete: T:\\a.tmp") std::filesystem::remove(tree.Host("b.tmp"));
        if (text == "Delete: T:\\b.tmp") tree.File("b.tmp", "put in place");
        return mrYes;
    };
    RunSearch(window);
    EXPECT_TRUE(tree.Exists("b.tmp"));
    // The contents show that the file still there is the one put in place, not a leftover of the
    // listed one.
    EXPECT_TRUE(FileStateOf(tree.Host("b.tmp")).ends_with("content put in place"));
    EXPECT_EQ(window.messages,
              (Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search",
                     "T:\\b.tmp was replaced by another file; it was not deleted"}));
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]",
                                   "(Deletet) T:\\a.tmp", "T:\\b.tmp"}));
    EXPECT_EQ(DeletedCount, 1);

    // Still gone at the answer: told as gone.
    tree.File("b.tmp");
    // The first run's messages would otherwise stand before those of the second.
    window.messages.clear();
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        if (text == "Delete: T:\\a.tmp") std::filesystem::remove(tree.Host("b.tmp"));
        return mrYes;
    };
    tree.File("a.tmp");
    RunSearch(window);
    // This time nothing was put under the name, so the text is the ordinary failure with the
    // system's reason and not the one about a replaced file.
    EXPECT_EQ(window.messages, (Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search",
                                      DeleteFailedText("T:\\b.tmp", ENOENT)}));
}

// Under All one box at the end tells every failure, so that thousands of them are not one box
// each; a failure after its own Yes keeps its own box.
TEST_F(FoundTest, UnderAllTheFailuresAreToldInOneBoxAtTheEnd)
{
    // Numbered from 10 to 49, so that all have two digits and the order of the names is the order
    // of the numbers.
    for (int i = 0; i < 40; ++i)
        tree.File("D/f" + std::to_string(10 + i) + ".tmp");
    tree.File("a.tmp");
    tree.File("z.tmp");
    if (RunningAsRoot()) {
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(
                lchown(tree.Host("D/f" + std::to_string(10 + i) + ".tmp").c_str(), 65534, 65534),
                0);
        ASSERT_EQ(lchown(tree.Host("a.tmp").c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown(tree.Host("z.tmp").c_str(), 65534, 65534), 0);
        // The root is given away as well, since a.tmp and z.tmp can only be deleted by someone who
        // may write to the directory that holds them.
        ASSERT_EQ(lchown(tree.Root().c_str(), 65534, 65534), 0);
    }
    // From here on the 40 files in D cannot be deleted, while a.tmp and z.tmp in the root can:
    // both results are needed in the same run.
    tree.Chmod("D", 0555);
    // The unprivileged part makes no checks itself; it writes what it saw into one text, which is
    // compared after it has returned.
    const std::string result = Unprivileged([&] {
        std::string out;
        for (const bool all : {true, false}) {
            window.calls.clear();
            window.lines.clear();
            window.messages.clear();
            // The first run has already deleted a.tmp and z.tmp, so the second starts with f10.
            // Yes fails for f10 and for f11, No keeps f12, and Cancel at f13 ends the run: four
            // found, none deleted, two boxes.
            window.answers =
                all ? std::deque<int>{mrAll} : std::deque<int>{mrYes, mrYes, mrNo, mrCancel};
            RunSearch(window);
            for (const AnsiString& text : window.messages)
                out += "message " + text + "\n";
            int marked = 0;
            // rfind with position 0 can only match at the start of the line, so this counts the
            // lines that begin with the mark.
            for (const AnsiString& line : window.lines)
                marked += line.rfind("(Deletet) ", 0) == 0;
            out += "marked " + std::to_string(marked) + " deleted " + std::to_string(DeletedCount) +
                   " found " + std::to_string(FoundCount) + "\n";
            // Index of the first such call in the log, or the size of the log if there is none.
            const auto at = [&](const char* call) {
                return std::find(window.calls.begin(), window.calls.end(), call) -
                       window.calls.begin();
            };
            // Adds a line only when the order is wrong. The expected text has no such line, so the
            // comparison below checks this order as well.
            if (all && at("ShowStatusWindow") > at("Unlock")) out += "status window after unlock\n";
            if (all) {
                // Searches from the back. base() of a reverse iterator points one past the element
                // found, so the difference below is its index plus 1; being greater than the index
                // of ShowStatusWindow means that the message came later.
                const auto last =
                    std::find_if(window.calls.rbegin(), window.calls.rend(),
                                 [](const std::string& c) { return c.rfind("Message:", 0) == 0; });
                out += "last message comes " +
                       std::string(last.base() - window.calls.begin() > at("ShowStatusWindow")
                                       ? "after"
                                       : "before") +
                       " the status window\n";
            }
        }
        return out;
    });
    std::string failures;
    // The box names just the first five failures, f10 to f14, each with its reason, and gives the
    // rest as a number.
    for (int i = 0; i < 5; ++i)
        failures += std::string(i ? "; " : "") + "T:\\D\\f" + std::to_string(10 + i) + ".tmp (" +
                    SysErrorMessage(EACCES) + ")";
    const std::string start = "message Press ESCAPE or RIGHT MOUSEKEY to cancel search\n";
    // 42 found are the 40 in D plus a.tmp and z.tmp, and the latter two are the ones marked and
    // deleted.
    EXPECT_EQ(result, start + "message 40 files could not be deleted; the first 5: " + failures +
                          "\n" +
                          "marked 2 deleted 2 found 42\n"
                          "last message comes after the status window\n" +
                          // The second run answers each file alone: its failure gets its own box.
                          start + "message " + DeleteFailedText("T:\\D\\f10.tmp", EACCES) + "\n" +
                          "message " + DeleteFailedText("T:\\D\\f11.tmp", EACCES) + "\n" +
                          "marked 0 deleted 0 found 4\n");
    // When every failure is named, the words about the first ones are left out, and a single file
    // gets the singular.
    EXPECT_EQ(FailuresText(1, {"T:\\x (reason)"}), "1 file could not be deleted: T:\\x (reason)");
    EXPECT_EQ(FailuresText(3, {"a", "b", "c"}), "3 files could not be deleted: a; b; c");
}

// A question names a file, not only a name: another file put under the name meanwhile stays.
TEST_F(FoundTest, AFileReplacedWhileItsQuestionIsOpenIsNotDeleted)
{
    tree.File("swap.tmp", "found");
    tree.File("ro.tmp", "found");
    tree.Chmod("ro.tmp", 0444);
    // Makes a new file and renames it over the old name. Writing into the existing file would keep
    // its identity, and the test would show nothing.
    const auto replace = [&](const char* rel) {
        tree.File("new", "put in place");
        std::filesystem::rename(tree.Host("new"), tree.Host(rel));
    };
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        // swap.tmp is exchanged at its only question, ro.tmp at its second one, after the Yes to
        // the first: the identity has to hold over both.
        if (text == "Delete: T:\\swap.tmp") replace("swap.tmp");
        if (text == "T:\\ro.tmp is ReadOnly, delete anyway?") replace("ro.tmp");
        return mrYes;
    };
    RunSearch(window);
    EXPECT_EQ(window.messages,
              (Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search",
                     "T:\\ro.tmp was replaced by another file; it was not deleted",
                     "T:\\swap.tmp was replaced by another file; it was not deleted"}));
    // Each stands as it was put in place, its mode included.
    for (const char* rel : {"ro.tmp", "swap.tmp"}) {
        // The mode 0644 shows that neither a lifted write protection nor the old 0444 was applied
        // to the file that took the name.
        EXPECT_EQ(ModeOf(tree.Host(rel)), 0644) << rel;
        EXPECT_TRUE(FileStateOf(tree.Host(rel)).ends_with("content put in place")) << rel;
    }
    EXPECT_EQ(window.lines,
              (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "T:\\ro.tmp", "T:\\swap.tmp"}));
    EXPECT_EQ(DeletedCount, 0);
}

// Every file under a folder, one path a line, in order; links are not followed.
std::string FilesUnder(const std::string& root)
{
    // Collected and sorted first, because the iterator returns the entries in no fixed order and
    // two listings are compared as text.
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const std::string& path : paths)
        text += path + "\n";
    return text;
}

// A folder of the drive, or the drive's folder itself, swapped again and again with a link to
// another folder while All deletes: the files there stay, whenever the swaps fall.
class SwapDuringAllTest : public FoundTest, public ::testing::WithParamInterface<const char*> {};

// The drive loses files here while its paths change their meaning, so what it contains afterwards
// depends on timing. The outside folder must not lose a single file, and this is what is checked.
TEST_P(SwapDuringAllTest, TouchesNothingOutsideTheDrive)
{
    const std::string swapped = GetParam();
    FixtureTree base(0);
    FixtureTree outside(0);
    for (int i = 0; i < 40; ++i) {
        // The same names exist in the outside root and in its D, so a deletion that went through
        // the link would hit an existing file, whether the link stands for the root or for D.
        const std::string name = "f" + std::to_string(i) + ".tmp";
        outside.File(name, "outside");
        outside.File("D/" + name, "outside");
    }
    const std::string before = FilesUnder(outside.Root());
    base.Link("link", outside.Root());
    for (int run = 0; run < 20; ++run) {
        // Each run deletes files from the box, so it is filled again before the next one, while
        // the box is a real folder and no swapper is running.
        for (int i = 0; i < 40; ++i) {
            const std::string name = "f" + std::to_string(i) + ".tmp";
            base.File("box/" + name, "in the drive");
            base.File("box/D/" + name, "in the drive");
        }
        // Done once, and only after the box exists. The table stays valid for the later runs
        // because the box is back in its place at the end of each.
        if (run == 0) SetDrives({{'t', base.Host("box"), ""}});
        const std::string from = swapped == "Root" ? base.Host("box") : base.Host("box/D");
        std::atomic<bool> stop = false;
        // Counts the exchanges that succeeded. It is written by the swapper and read by the
        // search's thread, hence atomic.
        std::atomic<int> swaps = 0;
        std::thread swapper([&] {
            while (!stop) {
                // RENAME_EXCHANGE trades the two names in one step, so the path always leads to
                // something, either the folder or the link, and never just fails for want of a
                // name.
                if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, base.Host("link").c_str(),
                              RENAME_EXCHANGE) == 0)
                    ++swaps;
            }
        });
        // Each deletion waits for a swap, so that swaps fall between every two of them.
        const auto nextSwap = [&swaps] {
            // Remembers the count and waits until it has moved on, so at least one exchange has
            // succeeded since the call.
            const int seen = swaps;
            while (swaps == seen)
                std::this_thread::yield();
        };
        // The first wait makes sure that the thread is already swapping when the search begins.
        nextSwap();
        ResetRunState();
        window.answerWith = [](const AnsiString&, TMsgDlgButtons) { return mrAll; };
        // Called at the look before each deletion under All, which puts an exchange between the
        // decision about a file and its deletion.
        window.onProcessNow = nextSwap;
        RunSearch(window);
        stop = true;
        // The thread uses stop, swaps and from by reference, so it has to end before they go out
        // of scope and before the names are looked at.
        swapper.join();
        // The link back where it was, for the next run.
        struct stat st;
        // After an odd number of exchanges the real folder is under the name "link". It is then no
        // symbolic link, and one more exchange puts both back.
        if (lstat(base.Host("link").c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            ASSERT_EQ(renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, base.Host("link").c_str(),
                                RENAME_EXCHANGE),
                      0);
        }
        ASSERT_EQ(FilesUnder(outside.Root()), before) << "run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Swapped, SwapDuringAllTest, ::testing::Values("Folder", "Root"),
                         [](const auto& instance) { return std::string(instance.param); });

// ext4 gives a file made right after another was deleted the freed inode number: the number
// alone does not tell the new file from the one asked about.
TEST_F(FoundTest, AFileMadeAnewInTheFreedInodeIsNotDeleted)
{
    if (const std::string why = ScopedLoopImage::Unavailable("ext4"); !why.empty())
        GTEST_SKIP() << why;
    FixtureTree base(0);
    base.Dir("vol");
    // Declared after base and therefore destroyed before it, so the volume is gone from the folder
    // before the tree that holds the folder and the image.
    const ScopedLoopImage volume("ext4", base.Host("image"), base.Host("vol"));
    base.File("vol/reuse.tmp", "found");
    SetDrives({{'t', base.Host("vol"), ""}});
    // Returns 0 if the file does not exist, which cannot be mistaken for the number of the found
    // file.
    const auto inode = [&] {
        struct stat st;
        return lstat(base.Host("vol/reuse.tmp").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t found = inode();
    ino_t remade = 0;
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        if (text == "Delete: T:\\reuse.tmp") {
            // Removing and creating follow each other directly, so that the new file gets the
            // inode number that has just become free.
            std::filesystem::remove(base.Host("vol/reuse.tmp"));
            base.File("vol/reuse.tmp", "made anew");
            remade = inode();
        }
        return mrYes;
    };
    RunSearch(window);
    // If the numbers differed, an implementation that compares nothing else would pass too, so the
    // test would prove nothing.
    ASSERT_EQ(remade, found) << "the new file did not get the freed inode: nothing shown";
    EXPECT_TRUE(FileStateOf(base.Host("vol/reuse.tmp")).ends_with("content made anew"));
    EXPECT_EQ(window.messages,
              (Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search",
                     "T:\\reuse.tmp was replaced by another file; it was not deleted"}));
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "T:\\reuse.tmp"}));
    EXPECT_EQ(DeletedCount, 0);
}

// A file system whose inode numbers follow the path, as sshfs's do: a file that the server
// put in the found file's place while its question was open shows the same number, of the
// same size; only its modification time tells it from the found one.
class PathNumberedTest : public FoundTest, public ::testing::WithParamInterface<bool> {};

// The untouched variant is the counterpart: it shows that files of this file system can be
// deleted, so the refusal in the other variant is due to the replacement.
TEST_P(PathNumberedTest, AFileTheServerPutInItsPlaceIsNotDeleted)
{
    if (const std::string why = BlockingFs::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    const bool replaced = GetParam();
    BlockingFs fs(BlockingFs::Numbers::PerPath);
    fs.File("a.tmp", "found");
    SetDrives({{'t', fs.Root(), ""}});
    struct stat before {
    }, after{};
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        if (text == "Delete: T:\\a.tmp" && replaced) {
            lstat((fs.Root() + "/a.tmp").c_str(), &before);
            // "other" has as many bytes as "found", five, so the size gives no hint of the
            // exchange either.
            fs.Replace("a.tmp", "other");
            lstat((fs.Root() + "/a.tmp").c_str(), &after);
        }
        return mrYes;
    };
    RunSearch(window);
    if (!replaced) {
        EXPECT_FALSE(fs.Exists("a.tmp"));
        EXPECT_EQ(window.lines,
                  (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "(Deletet) T:\\a.tmp"}));
        EXPECT_EQ(DeletedCount, 1);
        return;
    }
    // Both assertions state what the case rests on: the same number and the same size before and
    // after the replacement.
    ASSERT_EQ(after.st_ino, before.st_ino) << "the new file has a number of its own";
    ASSERT_EQ(after.st_size, before.st_size);
    EXPECT_TRUE(fs.Exists("a.tmp"));
    EXPECT_EQ(window.messages,
              (Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search",
                     "T:\\a.tmp was replaced by another file; it was not deleted"}));
    EXPECT_EQ(window.lines, (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "T:\\a.tmp"}));
    EXPECT_EQ(DeletedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Server, PathNumberedTest, ::testing::Bool(), [](const auto& instance) {
    return std::string(instance.param ? "Replaced" : "Untouched");
});

TEST_F(FoundTest, ADirectorySwappedForALinkBeforeTheDeletionIsNotFollowed)
{
    FixtureTree outside(0);
    tree.File("D/v.tmp", "keep");
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        if (text == "Delete: T:\\D\\v.tmp") {
            // The folder moves away and a link to it takes its place, so the path still leads to
            // the very same file. Comparing the file's identity would not stop this deletion; only
            // refusing to follow the link does.
            std::filesystem::rename(tree.Host("D"), outside.Host("D"));
            std::filesystem::create_directory_symlink(outside.Host("D"), tree.Host("D"));
        }
        return mrYes;
    };
    RunSearch(window);
    EXPECT_TRUE(outside.Exists("D/v.tmp"));
    EXPECT_EQ(window.lines.back(), "T:\\D\\v.tmp");
    EXPECT_EQ(DeletedCount, 0);
    ASSERT_EQ(window.messages.size(), 2u);
    // Only the beginning is fixed. The reason comes from the system, and it is enough that there
    // is one.
    const std::string prefix = "T:\\D\\v.tmp could not be deleted: ";
    EXPECT_EQ(window.messages[1].substr(0, prefix.size()), prefix);
    EXPECT_GT(window.messages[1].size(), prefix.size()) << "the system's reason";
}

TEST_F(FoundTest, AFileThatCannotBeDeletedIsReportedAndKeepsItsAttributes)
{
    // Without root's privileges a directory that may not be written keeps its files, while
    // their owner may still change their permissions.
    ASSERT_NO_FATAL_FAILURE(KeptFiles({{"D/ro.tmp", 0444}, {"D/rw.tmp", 0640}}));
    const std::string result = Unprivileged([&] {
        // Three answers for two files: the found-file question and the read-only question for
        // ro.tmp, then the found-file question for rw.tmp.
        window.answers = {mrYes, mrYes, mrYes};
        RunSearch(window);
        std::string out;
        for (const AnsiString& text : window.questions)
            out += "ask " + text + "\n";
        for (const AnsiString& text : window.messages)
            out += "message " + text + "\n";
        for (const AnsiString& line : window.lines)
            out += "line " + line + "\n";
        out += "deleted " + std::to_string(DeletedCount) + "\n";
        // The modes are written as decimal numbers on both sides, 292 for 0444 and 416 for 0640.
        // Both must be as before, although deleting ro.tmp was attempted after its second Yes.
        out += "modes " + std::to_string(ModeOf(tree.Host("D/ro.tmp"))) + " " +
               std::to_string(ModeOf(tree.Host("D/rw.tmp")));
        return out;
    });
    const std::string expected = "ask Delete: T:\\D\\ro.tmp\n"
                                 "ask T:\\D\\ro.tmp is ReadOnly, delete anyway?\n"
                                 "ask Delete: T:\\D\\rw.tmp\n"
                                 "message Press ESCAPE or RIGHT MOUSEKEY to cancel search\n"
                                 "message " +
                                 DeleteFailedText("T:\\D\\ro.tmp", EACCES) + "\n" + "message " +
                                 DeleteFailedText("T:\\D\\rw.tmp", EACCES) + "\n" +
                                 "line Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]\n"
                                 "line T:\\D\\ro.tmp\n"
                                 "line T:\\D\\rw.tmp\n"
                                 "deleted 0\n"
                                 "modes " +
                                 std::to_string(0444) + " " + std::to_string(0640);
    EXPECT_EQ(result, expected);
}

TEST_F(FoundTest, AttributesThatWereNotReadAreNotPutBackWhenTheDeletionFails)
{
    ASSERT_NO_FATAL_FAILURE(KeptFiles({{"D/rw.tmp", 0640}}));
    const std::string result = Unprivileged([&] {
        TFileId seen;
        if (FileGetId("T:\\D\\rw.tmp", seen) != 0) return std::string("not seen");
        // The -1 stands for attributes that could not be read. There is then nothing to put back
        // after the failure, and the mode has to stay 0640 instead of becoming something made from
        // -1.
        const int error = DeleteKeepingAttributes("T:\\D\\rw.tmp", -1, seen);
        return "error " + std::to_string(error) + " mode " +
               std::to_string(ModeOf(tree.Host("D/rw.tmp")));
    });
    EXPECT_EQ(result, "error " + std::to_string(EACCES) + " mode " + std::to_string(0640));
}

// The mode of a read-only file changed while its question is open (here by its owner) is the
// one a failed deletion leaves, not the one the file had when it was found.
class ModeChangedAtTheQuestionTest : public FoundTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModeChangedAtTheQuestionTest, IsTheModeAFailedDeletionLeaves)
{
    const unsigned changed = static_cast<unsigned>(GetParam());
    ASSERT_NO_FATAL_FAILURE(KeptFiles({{"D/ro.tmp", 0444}}));
    const std::string result = Unprivileged([&] {
        window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
            // Changes the mode after the file was found and before the answer counts. If chmod
            // fails, the answer is No, no deletion is attempted, and the missing failure message
            // makes the test fail.
            if (text == "T:\\D\\ro.tmp is ReadOnly, delete anyway?" &&
                chmod(tree.Host("D/ro.tmp").c_str(), changed) != 0)
                return mrNo;
            return mrYes;
        };
        RunSearch(window);
        std::string out;
        for (const AnsiString& text : window.messages)
            out += "message " + text + "\n";
        return out + "mode " + std::to_string(ModeOf(tree.Host("D/ro.tmp")));
    });
    EXPECT_EQ(result, "message Press ESCAPE or RIGHT MOUSEKEY to cancel search\n"
                      "message " +
                          DeleteFailedText("T:\\D\\ro.tmp", EACCES) + "\nmode " +
                          std::to_string(changed));
}

// 0644 makes the file writable. 0400 is still read-only but differs from the 0444 it was found
// with, so putting the old mode back would be noticed in both cases.
INSTANTIATE_TEST_SUITE_P(To, ModeChangedAtTheQuestionTest, ::testing::Values(0644, 0400),
                         [](const auto& instance) {
                             return instance.param == 0644 ? "Writable" : "OwnerReadOnly";
                         });

// A folder drive is the folder that was chosen: a root swapped after the table was made is
// neither searched nor deleted from, and the user is told what became of it.
struct SwappedRootCase {
    const char* name;
    bool needsRoot;
    // Puts something else where the drive's folder "box" was; outside holds other files.
    std::function<void(FixtureTree& base, FixtureTree& outside, std::optional<ScopedMount>&)> swap;
    // The end of the message to the user, which tells what is in the folder's place now.
    const char* what;
};

class SwappedRootTest : public FoundTest, public ::testing::WithParamInterface<SwappedRootCase> {};

TEST_P(SwappedRootTest, NothingIsSearchedOrDeleted)
{
    const SwappedRootCase& c = GetParam();
    if (const std::string why = c.needsRoot ? MountUnavailable() : ""; !why.empty())
        GTEST_SKIP() << why;
    FixtureTree base(0);
    FixtureTree outside(0);
    base.File("box/sub/victim.tmp", "in the drive");
    outside.File("a.tmp", "outside");
    outside.File("sub/victim2.tmp", "outside");
    // With C: taken, the folder drive gets the next letter, D:, which the message and the error
    // line contain.
    SetDrives({{'c', "/", ""}});
    const char letter = AddFolderDrive(base.Host("box"));
    ASSERT_EQ(letter, 'd');
    // Owned by the test, so that a volume mounted by the swap stays mounted during the search. It
    // is declared after base and is therefore destroyed before it.
    std::optional<ScopedMount> mount;
    c.swap(base, outside, mount);
    // Listed after the swap, so that what the swap itself moved does not count as a change made by
    // the search.
    const std::string before = FilesUnder(base.Root()) + FilesUnder(outside.Root());
    window.drive = letter;
    // With All at hand, a single question would be enough to delete every match, so a root
    // accepted by mistake would show in the listings as well.
    window.answers = {mrAll};
    RunSearch(window);

    EXPECT_EQ(FilesUnder(base.Root()) + FilesUnder(outside.Root()), before);
    EXPECT_TRUE(outside.Exists("a.tmp"));
    // All swaps move the chosen folder to "box.orig", where its file has to survive too.
    EXPECT_TRUE(base.Exists("box.orig/sub/victim.tmp"));
    EXPECT_EQ(window.questions, Calls{});
    EXPECT_EQ(window.messages,
              (Calls{"Press ESCAPE or RIGHT MOUSEKEY to cancel search",
                     "Drive D: is no longer " + base.Host("box") + ": " + c.what}));
    EXPECT_EQ(window.lines,
              (Calls{"Search 1. [ *.TMP, *.SYS, *.BAT, *.COM ]", "Error reading drive: D"}));
    EXPECT_EQ(FoundCount, 0);
    EXPECT_EQ(DeletedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedRootTest,
    ::testing::Values(
        SwappedRootCase{"ForALink", false,
                        [](FixtureTree& base, FixtureTree& outside, std::optional<ScopedMount>&) {
                            std::filesystem::rename(base.Host("box"), base.Host("box.orig"));
                            base.Link("box", outside.Root());
                        },
                        "it is now a symbolic link"},
        SwappedRootCase{"ForAnotherFolder", false,
                        [](FixtureTree& base, FixtureTree& outside, std::optional<ScopedMount>&) {
                            std::filesystem::rename(base.Host("box"), base.Host("box.orig"));
                            // A real folder at the same path, with no link involved: only its
                            // identity tells it from the chosen one.
                            std::filesystem::rename(outside.Host("sub"), base.Host("box"));
                            outside.File("sub/victim2.tmp", "outside");
                        },
                        "another folder is there now"},
        SwappedRootCase{"ForAVolumeMountedThere", true,
                        [](FixtureTree& base, FixtureTree&, std::optional<ScopedMount>& mount) {
                            std::filesystem::rename(base.Host("box"), base.Host("box.orig"));
                            base.Dir("box");
                            // Mounted through the caller's optional, so the volume outlives this
                            // function. The file made next lies on the volume and not in the
                            // folder below it.
                            mount.emplace("tmpfs", base.Host("box"), "size=1m");
                            base.File("box/on-the-volume.tmp", "other volume");
                        },
                        "another volume is there now"}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
