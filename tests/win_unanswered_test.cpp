// A drive whose file system stops answering (a FUSE file system of the test's own that holds
// its calls): the windows come up and stay usable, a run can always be ended, and the program
// says what did not answer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "application.h"
#include "blockingfs.h"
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

class Unanswered : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp here, yet TearDown still runs, so it must cope with fs and
        // windows being null.
        if (const std::string why = BlockingFs::Unavailable(); !why.empty()) GTEST_SKIP() << why;
        fs = std::make_unique<BlockingFs>();
        SetGuardDeadline(kDeadline);
        Application->SetTitle(TitleIdle);
    }
    void TearDown() override
    {
        // The windows and the drive table go before the file system they refer to.
        windows.reset();
        ResetDrives();
        // Fails what is still held: every thread that waited in the file system gets on.
        fs.reset();
        SetGuardDeadline(saved);
    }
    void OpenWindows() { windows = std::make_unique<ProgramWindows>(); }
    std::vector<std::string> Lines() const { return StatusListLines(); }
    // Gives the first drive entry that names the mount, or an empty string when none does; callers
    // test for that before they cut off the letter with substr(1).
    std::string DriveItem() const
    {
        TStrings* items = Form1->DriveComboBox1->Items();
        for (int i = 0; i < items->Count(); ++i)
            if (items->Get(i).find(fs->Root()) != std::string::npos) return items->Get(i);
        return "";
    }

    // Read when the fixture is constructed, so before SetUp changes the deadline.
    const int saved = GuardDeadline();
    std::unique_ptr<BlockingFs> fs;
    std::unique_ptr<ProgramWindows> windows;
    ModalAnswerer answerer;
};

TEST_F(Unanswered, TheMainWindowComesUpWithTheDriveShownAsNotAnswering)
{
    fs->Dir("box");
    fs->HoldAll();
    ResetDrives(); // the table of the mounted volumes, the held one among them
    OpenWindows();
    EXPECT_GT(fs->Held(), 0) << "the window came up only once the file system had answered";
    EXPECT_EQ(fs->FailedLate(), 0) << "the window came up only once a held call had failed";
    // Waits past the deadline, so that the guard has given the drive up and the list has been
    // redrawn.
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
    // Non-stop mode asks nothing about a.tmp and b.tmp, so the run reaches the held folder without
    // a box.
    Form1->RadioButton2->SetChecked(true);
    Form1->ComboBox1->SetText("*.tmp");
    fs->HoldListingOf("stuck");
    // Escape, as a user presses it, once the listing is held.
    QTimer escape;
    // The click on Start does not return until the run ends, so a timer has to press the key from
    // inside the run's own message handling.
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (fs->Held() == 0) return;
        escape.stop();
        // Qt's event queue takes ownership of the posted event.
        QCoreApplication::postEvent(Form1->Widget(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}, "\x1b"));
    });
    escape.start(5);
    answerer.Then(ModalAnswerer::Enter());
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    EXPECT_GT(fs->Held(), 0) << "the run ended only once the listing had been answered";
    // Matches found before the hold stay listed; z.tmp is missing because the run ended at
    // "stuck".
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp", "T:\\d\\b.tmp"}));
    EXPECT_TRUE(ListForm->Widget()->isVisible());
    EXPECT_FALSE(Searching);
    EXPECT_TRUE(Form1->StartButton->Enabled());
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
