// Ending the program: each case ends the application object, so each stands alone here.
#include <gtest/gtest.h>

#include "application.h"
#include "deletionwatch.h"
#include "dialogs.h"
#include "fixture.h"
#include "modal.h"
#include "runstate.h"
#include "testwindows.h"

#include <QPushButton>
#include <QTest>

#include <string>

namespace {

// Drives the ways the program can end: the Quit button and menu item, the window's close box, and
// a direct Terminate, both idle and during a run. Each case scripts the answers to the modal boxes
// first, then triggers the ending and checks the Terminated flag, the boxes seen and the files
// left. Termination outlasts a case within one process, so a case that finds it already set is
// skipped.
class Ending : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Application->Terminated())
            GTEST_SKIP() << "the application ended in an earlier case; ctest runs each alone";
    }

    FixtureTree drive{'t'};
    ProgramWindows windows;
};

TEST_F(Ending, QuitAsksAndOnlyYesEnds)
{
    ModalAnswerer answerer;
    // One answer for each of the three clicks below: the No button, Escape and the box's close
    // button must all leave the program running.
    answerer.Then(ModalAnswerer::Press("&No"))
        .Then(ModalAnswerer::Escape())
        .Then(ModalAnswerer::Close());
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(Form1->ExitButton->Widget(), Qt::LeftButton);
    EXPECT_FALSE(Application->Terminated());
    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Confirm");
    EXPECT_EQ(answerer.Seen()[0].text, "Quit Scourly?");
    EXPECT_EQ(answerer.Seen()[0].buttons, (std::vector<std::string>{"&Yes", "&No"}));

    // Enter takes the default button, which has to be Yes for the check after it to hold; this
    // time the question comes from the menu item.
    answerer.Then(ModalAnswerer::Enter());
    Form1->Exit1->Click();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(answerer.Unexpected(), 0);
}
TEST_F(Ending, TheCloseBoxEndsAtOnceAndStopsARunAfterItsPass)
{
    ModalAnswerer answerer;
    // Set by hand to stand for a run in progress; no search is started here.
    Searching = true;
    Form1->Widget()->close();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(Form1->Widget()->isVisible()); // until the event loop takes the request
    // Closing sets Terminated at once, but the search flag is checked only after this call has
    // handled pending events.
    Form1->ProcessMessages();
    EXPECT_FALSE(Searching);
    // With the program ending, the question answers itself with Cancel and no box is shown.
    EXPECT_EQ(Form1->Ask("Delete: T:\\A.TMP", {mbYes, mbNo, mbCancel, mbAll}), mrCancel);
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(Ending, NoBoxComesUpOnceTheApplicationIsEnding)
{
    ModalAnswerer answerer;
    Application->Terminate();
    EXPECT_EQ(MessageDlg("Delete: T:\\A.TMP", mtConfirmation, {mbYes, mbNo, mbCancel, mbAll}, 0),
              mrCancel);
    ShowMessage("Error reading drive: T (No files or drive not ready)");
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(Ending, ClosingTheMainWindowEndsTheRunWithoutFurtherQuestions)
{
    for (const char* name : {"x1.tmp", "x2.tmp", "x3.tmp"})
        drive.File(name);
    Form1->ComboBox1->SetText("*.tmp");
    ModalAnswerer answerer;
    // The window is closed while the start message is still up, then Return dismisses that message
    // so the run begins with the program already ending.
    answerer.Then(ModalAnswerer::Custom([](QWidget* box) {
        Form1->Widget()->close();
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    }));
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    // Only the start message came up; the match was listed and kept.
    EXPECT_EQ(answerer.Seen().size(), 1u);
    TStrings* lines = ListForm->ListBox1->Items();
    // Index 1 holds the first match. Had the run gone on through all three files, the count would
    // be 4 instead of 2.
    ASSERT_EQ(lines->Count(), 2);
    EXPECT_EQ(lines->Get(1), "T:\\x1.tmp");
    EXPECT_TRUE(Application->Terminated());
    for (const char* name : {"x1.tmp", "x2.tmp", "x3.tmp"})
        EXPECT_TRUE(drive.Exists(name));
}

TEST_F(Ending, ClosingTheMainWindowDuringAnAllRunStopsBeforeTheNextDeletion)
{
    constexpr int kFiles = 4000;
    const int after = ManyMatchesAndAStopPoint(drive, kFiles);
    Form1->ComboBox1->SetText("*.tmp");
    DeletionWatch watch(drive.Root());
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Custom([&](QWidget* box) {
        // As the window system's close request comes: queued, from outside the run.
        watch.StopAfter(after, [] {
            // A queued call runs only when events are processed, so the close takes effect only if
            // the run handles events between deletions.
            QMetaObject::invokeMethod(Form1->Widget(), "close", Qt::QueuedConnection);
        });
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("&All")) button->click();
    }));
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    // The watch is finished before its counts are read.
    watch.Finish();

    ASSERT_TRUE(watch.Stopped()) << "the run ended before " << after << " deletions";
    EXPECT_TRUE(Application->Terminated());
    // One deletion may slip in between the mark and the close being handled, but not a second.
    EXPECT_LE(watch.DeletedAfterMark(), 1) << "stopped after " << watch.DeletedBeforeMark();
    EXPECT_EQ(watch.DeletedBeforeMark() + watch.DeletedAfterMark(), DeletedCount);
    EXPECT_LT(DeletedCount, kFiles);
    EXPECT_EQ(answerer.Unexpected(), 0);
}

} // namespace
