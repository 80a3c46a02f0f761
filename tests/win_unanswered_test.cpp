// A drive whose file system stops answering (a FUSE file system of the test's own that holds
// its calls): the windows come up and stay usable, a run can always be ended, and the program
// says what did not answer.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "application.h"
#include "blockingfstest.h"
#include "cmdline.h"
#include "fixture.h"
#include "guard.h"
#include "modal.h"
#include "runstate.h"
#include "testwindows.h"

namespace {

// Drives the program's own windows while a file system of the test's holds its calls, and checks
// that the window code goes on although a call is still waiting. A test makes its files, opens the
// windows and starts the hold, in an order that decides which step meets the silent drive; then it
// works the window and reads the boxes that answerer closed. Held() above zero at that moment
// proves that the program did not simply wait for the answer. The fixture shortens the guard's
// deadline for the test and puts the old one back.
constexpr int kDeadline = 300;

TCommandLine ReadFolderArgument(std::string folder)
{
    char program[] = "scourly";
    char* argv[] = {program, folder.data(), nullptr};
    return ReadCommandLine(2, argv, {"scourly", "1.0", "", "", ""});
}

class Unanswered : public BlockingFsTest {
protected:
    Unanswered() : BlockingFsTest(kDeadline, Wait::Serve) {}
    void Mounted() override { Application->SetTitle(TitleIdle); }
    void TearDown() override
    {
        windows.reset();
        BlockingFsTest::TearDown();
    }
    void OpenWindows() { windows = std::make_unique<ProgramWindows>(); }
    // A run that finds *.tmp on the drive of files, holding what hold holds from its start; the
    // start message and one more are answered.
    void FindOnTheDrive(const std::vector<std::string>& files, const std::function<void()>& hold)
    {
        for (const std::string& file : files)
            fs->File(file);
        SetDrives({{'t', fs->Root(), ""}});
        OpenWindows();
        Form1->RadioButton2->SetChecked(true);
        Form1->ComboBox1->SetText("*.tmp");
        hold();
        answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Enter());
        QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    }
    // Escape, as a user presses it, once a call is held.
    void EscapeOnceHeld()
    {
        QObject::connect(&escape, &QTimer::timeout, [this] {
            if (fs->Held() == 0) return;
            escape.stop();
            QCoreApplication::postEvent(
                Form1->Widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}, "\x1b"));
        });
        escape.start(5);
    }
    std::vector<std::string> Lines() const { return StatusListLines(); }
    std::string DriveItem() const
    {
        TStrings* items = Form1->DriveComboBox1->Items();
        for (int i = 0; i < items->Count(); ++i)
            if (items->Get(i).find(fs->Root()) != std::string::npos) return items->Get(i);
        return "";
    }

    std::unique_ptr<ProgramWindows> windows;
    ModalAnswerer answerer;
    QTimer escape;
};

TEST_F(Unanswered, TheMainWindowComesUpWithTheDriveShownAsNotAnswering)
{
    fs->Dir("box");
    // However many volumes the machine has, that of the current folder has a letter.
    const ScopedCwd in(fs->Root() + "/box");
    fs->HoldAll();
    ResetDrives(); // the table of the mounted volumes, the held one among them
    OpenWindows();
    EXPECT_GT(fs->Held(), 0) << "the window came up only once the file system had answered";
    EXPECT_EQ(fs->FailedLate(), 0) << "the window came up only once a held call had failed";
    Pump(kDeadline + 300);
    const std::string item = DriveItem();
    ASSERT_FALSE(item.empty()) << "the drive is not listed";
    EXPECT_EQ(item.substr(1), ": " + fs->Root() + " (not answering)");
    // Once it answers, it is shown as any drive is.
    fs->Release();
    Pump(300);
    EXPECT_EQ(DriveItem().substr(1), ": " + fs->Root());
    EXPECT_EQ(answerer.Seen().size(), 0u);
}

TEST_F(Unanswered, StartOnADriveThatDoesNotAnswerSaysSoAndRunsNothing)
{
    fs->File("a.tmp");
    SetDrives({{'t', fs->Root(), ""}});
    OpenWindows();
    Form1->ComboBox1->SetText("*.tmp");
    fs->HoldAll();
    int heldAtMessage = 0;
    // Queued before the click, because the click returns only after the box is closed. Held() is
    // read while the box is still up.
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        heldAtMessage = fs->Held();
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    }));
    const std::int32_t searchNo = SearchNo;
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "Error reading drive: T (the drive does not answer)");
    EXPECT_GT(heldAtMessage, 0) << "the message came only once the drive had answered";
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_EQ(SearchNo, searchNo);
    EXPECT_TRUE(Form1->StartButton->Enabled());
    EXPECT_FALSE(Searching);
    fs->Release();
    EXPECT_TRUE(fs->Exists("a.tmp"));
}

TEST_F(Unanswered, EscapeEndsARunWhoseListingNeverReturns)
{
    fs->File("a.tmp");
    fs->File("d/b.tmp");
    fs->File("stuck/c.tmp");
    fs->File("z.tmp");
    SetDrives({{'t', fs->Root(), ""}});
    OpenWindows();
    Form1->RadioButton2->SetChecked(true);
    Form1->ComboBox1->SetText("*.tmp");
    fs->HoldListingOf("stuck");
    EscapeOnceHeld();
    answerer.Then(ModalAnswerer::Enter());
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    EXPECT_GT(fs->Held(), 0) << "the run ended only once the listing had been answered";
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp", "T:\\d\\b.tmp"}));
    EXPECT_TRUE(ListForm->Widget()->isVisible());
    EXPECT_FALSE(Searching);
    EXPECT_TRUE(Form1->StartButton->Enabled());
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(Unanswered, AFolderGivenOnTheCommandLineThatDoesNotAnswerComesUpAsItsDrive)
{
    fs->File("box/a.tmp");
    FixtureTree local('c');
    fs->HoldAll();
    const std::string folder = fs->Root() + "/box";
    const TCommandLine line = ReadFolderArgument(folder + "/");
    EXPECT_GT(fs->Held(), 0) << "the command line was read only once the file system had answered";
    EXPECT_EQ(fs->FailedLate(), 0) << "the command line was read only once a held call had failed";
    EXPECT_EQ(line.ExitCode, -1);
    EXPECT_EQ(line.Folder, folder);
    EXPECT_EQ(line.Err, "scourly: " + folder + "/: the drive does not answer\n");
    const char letter = AddFolderDrive(line.Folder);
    OpenWindows();
    EXPECT_EQ(fs->FailedLate(), 0) << "the window came up only once a held call had failed";
    Pump(kDeadline + 300);
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), letter);
    EXPECT_EQ(DriveItem(), std::string{letter} + ": " + folder + " (not answering)");
    Form1->ComboBox1->SetText("*.tmp");
    answerer.Then(ModalAnswerer::Enter());
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text,
              "Error reading drive: " + std::string{static_cast<char>(letter - 'a' + 'A')} +
                  " (the drive does not answer)");
    EXPECT_EQ(fs->FailedLate(), 0);
    // Once it answers, it is searched as any folder given.
    fs->Release();
    Pump(300);
    Form1->RadioButton2->SetChecked(true);
    answerer.Then(ModalAnswerer::Enter());
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Search 1. [ *.TMP, , ,  ]",
                           std::string{static_cast<char>(letter - 'a' + 'A')} + ":\\a.tmp"}));
}

TEST_F(Unanswered, AFolderGivenThroughDotDotThatDoesNotAnswerComesUpAsItsDrive)
{
    fs->Dir("box");
    FixtureTree local(0);
    // From the local folder up to "/" and down again onto the held mount.
    std::string up = local.Root();
    for (std::size_t at = 0; (at = local.Root().find('/', at)) != std::string::npos; ++at)
        up += "/..";
    fs->HoldAll();
    const TCommandLine line = ReadFolderArgument(up + "/./" + fs->Root() + "/box");
    EXPECT_EQ(fs->FailedLate(), 0);
    EXPECT_EQ(line.ExitCode, -1) << line.Err;
    EXPECT_EQ(line.Folder, fs->Root() + "/box");
}

TEST_F(Unanswered, AFolderDroppedWhileADriveDoesNotAnswerIsAddedInTime)
{
    fs->Dir("box");
    FixtureTree local(0);
    SetDrives({{'c', local.Root(), ""}, {'t', fs->Root(), ""}});
    OpenWindows();
    fs->HoldAll();
    // A local folder: the held drive's root is not asked what it really is.
    const std::string folder = local.Host("d");
    local.Dir("d");
    EXPECT_TRUE(Form1->FormDropFolder(nullptr, folder));
    EXPECT_EQ(fs->FailedLate(), 0) << "the window waited on the held drive past every deadline";
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), 'u');
    // A folder on the held drive: taken as it is spelled once no answer came.
    EXPECT_TRUE(Form1->FormDropFolder(nullptr, fs->Root() + "/box/"));
    EXPECT_EQ(fs->FailedLate(), 0) << "the window waited on the held drive past every deadline";
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), 'v');
    Pump(kDeadline + 300);
    TStrings* items = Form1->DriveComboBox1->Items();
    ASSERT_EQ(items->Count(), 4);
    EXPECT_EQ(items->Get(3), "v: " + fs->Root() + "/box (not answering)");
}

TEST_F(Unanswered, ALinkIntoAFileSystemThatDoesNotAnswerIsRefusedInTime)
{
    fs->Dir("box");
    FixtureTree local(0);
    local.Link("nas", fs->Root() + "/box");
    fs->HoldAll();
    const TCommandLine line = ReadFolderArgument(local.Host("nas"));
    EXPECT_GT(fs->Held(), 0) << "the command line was read only once the file system had answered";
    EXPECT_EQ(line.ExitCode, 2);
    EXPECT_EQ(line.Folder, "");
    EXPECT_NE(line.Err.find(local.Host("nas") + ": the drive does not answer\n"), std::string::npos)
        << line.Err;
}

TEST_F(Unanswered, ARunOnADriveThatStopsAnsweringAfterItsRootListingEndsAtTheDeadline)
{
    FindOnTheDrive({"a.tmp", "d/b.tmp", "z.tmp"}, [&] { fs->HoldAllAfterListingOf(""); });
    EXPECT_GT(fs->Held(), 0) << "the run ended only once the file system had answered";
    EXPECT_EQ(fs->FailedLate(), 0) << "the run waited for a held call without a deadline";
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp",
                                        "Not searched: T:\\d (the drive does not answer)",
                                        "Search ended at T:\\ (the drive does not answer)"}));
    EXPECT_TRUE(Form1->StartButton->Enabled());
}

TEST_F(Unanswered, ARunCutByTheDeadlineSaysTheDriveDidNotAnswer)
{
    FindOnTheDrive({"a.tmp", "d/b.tmp", "stuck/c.tmp", "z.tmp"},
                   [&] { fs->HoldListingOf("stuck"); });
    EXPECT_GT(fs->Held(), 0) << "the run ended only once the listing had been answered";
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp", "T:\\d\\b.tmp",
                                        "Not searched: T:\\stuck (the drive does not answer)",
                                        "Search ended at T:\\ (the drive does not answer)"}));
    // The start message, then what cut the run short.
    ASSERT_EQ(answerer.Seen().size(), 2u) << "the end of the run looked like any other";
    EXPECT_EQ(answerer.Seen()[1].text, "Error reading drive: T (the drive does not answer)");
    EXPECT_TRUE(ListForm->Widget()->isVisible());
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(Unanswered, AFolderListedAgainWithoutKindsIsNotAskedAboutEachEntryPassedOver)
{
    // The root listed again after each of its folders, with no kinds in its listing: only what
    // can still change the walk is asked about, and the walk finds what it finds with kinds.
    constexpr int kFolders = 40;
    std::vector<std::string> files;
    std::vector<std::string> expected{"Search 1. [ *.TMP, , ,  ]"};
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = "d" + std::to_string(100 + i);
        files.push_back(folder + "/x.tmp");
        files.push_back(folder + "/y.txt");
        expected.push_back("T:\\" + folder + "\\x.tmp");
    }
    files.emplace_back("zz.tmp");
    expected.emplace_back("T:\\zz.tmp");
    fs->UnknownTypes();
    const long before = fs->Asked();
    FindOnTheDrive(files, [] {});
    const long asked = fs->Asked() - before;
    EXPECT_EQ(Lines(), expected);
    // A few for each folder: looked up to be reached and opened, its two files once each.
    // Asked about every entry passed over, the root's alone would be some 40 x 40 / 2 more.
    EXPECT_LE(asked, 12 * kFolders) << "the entries passed over were asked about again";
}

// The drive's own listing is read, and its second entry, whose kind the listing did not tell,
// is never answered: the run ends at the root, as it does where a folder below is not answered.
TEST_F(Unanswered, ARunWhoseRootListingIsCutByTheDeadlineSaysSo)
{
    fs->UnknownTypes();
    FindOnTheDrive({"a.tmp", "m.tmp", "z.tmp"}, [&] { fs->HoldLookupOf("m.tmp"); });
    EXPECT_GT(fs->Held(), 0) << "the run ended only once the file system had answered";
    EXPECT_EQ(fs->FailedLate(), 0) << "the run waited for a held call without a deadline";
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp",
                                        "Search ended at T:\\ (the drive does not answer)"}));
    ASSERT_EQ(answerer.Seen().size(), 2u) << "the end of the run looked like any other";
    EXPECT_EQ(answerer.Seen()[1].text, "Error reading drive: T (the drive does not answer)");
    EXPECT_TRUE(Form1->StartButton->Enabled());
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(Unanswered, EscapeWhileTheRootListingWaitsEndsTheRunWithoutAFailure)
{
    fs->UnknownTypes();
    EscapeOnceHeld();
    FindOnTheDrive({"a.tmp", "m.tmp", "z.tmp"}, [&] { fs->HoldLookupOf("m.tmp"); });
    EXPECT_GT(fs->Held(), 0) << "the run ended only once the listing had been answered";
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"}));
    EXPECT_FALSE(Searching);
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(Unanswered, TheAboutWindowSaysItsReadmeDidNotAnswer)
{
    fs->File("readme.txt", "Read me\n");
    // FormPaint asks for readme.txt by its bare name, so the working folder decides which drive it
    // meets.
    ScopedCwd cwd(fs->Root());
    OpenWindows();
    fs->HoldAll();
    int heldAtMessage = 0;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        heldAtMessage = fs->Held();
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    }));
    Form1->About1->Click();
    Pump(kDeadline * 3);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "readme.txt could not be read: the drive does not answer");
    EXPECT_GT(heldAtMessage, 0) << "the message came only once the drive had answered";
    TStrings* lines = AboutForm->memo1->Lines();
    ASSERT_EQ(lines->Count(), 1);
    EXPECT_EQ(lines->Get(0), "README.TXT could not be read");
    EXPECT_EQ(answerer.Unexpected(), 0);
}

} // namespace
