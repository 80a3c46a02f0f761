// Whole search runs through the real windows: the Start button, the boxes, the status window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "application.h"
#include "deletionwatch.h"
#include "fixture.h"
#include "modal.h"
#include "runstate.h"
#include "testwindows.h"

namespace {

const char* const kStartText = "Press ESCAPE or RIGHT MOUSEKEY to cancel search";

// Each test gets its own fixture, and members are built in this order and destroyed in reverse:
// the drive's tree is there before the windows are made and outlives them, and the answerer goes
// first at the end.
class Run : public ::testing::Test {
protected:
    // Files are named with forward slashes from the fixture root and show up in the program as
    // paths of drive T: "D/c.tmp" is listed as "T:\D\c.tmp".
    FixtureTree drive{'t'};
    ProgramWindows windows;
    ModalAnswerer answerer;

    // These are the lines the list holds, not the rows its view shows; while a run goes on the
    // view may be behind them.
    std::vector<std::string> Lines() const { return StatusListLines(); }
    // The click returns only when the run is over, with every box answered inside it. So answers
    // have to be queued before the call, and results can be checked right after it.
    void Start() { QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton); }
};

// Four matches bring only three questions: a.tmp is answered Yes, b.tmp No and c.tmp All, and All
// then covers e.tmp without asking. With the start box that makes four boxes, four files found and
// three deleted.
TEST_F(Run, PromptModeDeletesExactlyWhatWasAnsweredYesAndAll)
{
    drive.File("a.tmp");
    drive.File("b.tmp");
    drive.File("D/c.tmp");
    drive.File("D/e.tmp");
    drive.File("D/f.txt");
    Form1->ComboBox1->SetText("*.tmp");

    std::vector<std::string> titles;
    bool lockedDuringRun = false;
    // The caption is captured by value because the answer runs later, inside Start, when the
    // parameter of this lambda is gone. The locals are captured by reference, which holds because
    // they outlive the run.
    auto press = [&](const char* caption) {
        return ModalAnswerer::Custom([&, caption](QWidget* box) {
            titles.push_back(Application->Title());
            // Each question overwrites this flag, so after the run it tells the state at the last
            // one, the question for c.tmp.
            lockedDuringRun = !Form1->StartButton->Enabled() && Form1->CancelSearch1->Enabled();
            // Button texts keep the ampersand of their shortcut, so the caption passed in must
            // contain it too, as in "&Yes".
            for (auto* button : box->findChildren<QPushButton*>())
                if (button->text() == QLatin1String(caption)) button->click();
        });
    };
    answerer.Then(ModalAnswerer::Enter())
        .Then(press("&Yes"))
        .Then(press("&No"))
        .Then(press("&All"));
    Start();

    // This has to be an assertion that ends the test, since the lines below index into the seen
    // boxes up to 3.
    ASSERT_EQ(answerer.Seen().size(), 4u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    EXPECT_EQ(answerer.Seen()[0].caption, "Scourly 1.0");
    EXPECT_EQ(answerer.Seen()[0].text, kStartText);
    EXPECT_EQ(answerer.Seen()[1].caption, "Confirm");
    EXPECT_EQ(answerer.Seen()[1].text, "Delete: T:\\a.tmp");
    EXPECT_EQ(answerer.Seen()[1].buttons,
              (std::vector<std::string>{"&Yes", "&No", "Cancel", "&All"}));
    EXPECT_EQ(answerer.Seen()[3].text, "Delete: T:\\D\\c.tmp");
    // Only the three questions record a title; the start box is answered by plain Enter and adds
    // none.
    EXPECT_EQ(titles, (std::vector<std::string>(3, "Scourly (Message)")));
    EXPECT_TRUE(lockedDuringRun);

    EXPECT_EQ(Lines(), (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "(Deletet) T:\\a.tmp",
                                                 "T:\\b.tmp", "(Deletet) T:\\D\\c.tmp",
                                                 "(Deletet) T:\\D\\e.tmp"}));
    EXPECT_FALSE(drive.Exists("a.tmp"));
    EXPECT_TRUE(drive.Exists("b.tmp"));
    EXPECT_FALSE(drive.Exists("D/c.tmp"));
    EXPECT_FALSE(drive.Exists("D/e.tmp"));
    EXPECT_TRUE(drive.Exists("D/f.txt"));
    EXPECT_EQ(FoundCount, 4);
    EXPECT_EQ(DeletedCount, 3);
    // The counter already holds the number of the next run, while the header of this one was
    // written with 1.
    EXPECT_EQ(SearchNo, 2);
    EXPECT_EQ(SearchDrive, 'T');

    EXPECT_EQ(Application->Title(), "Scourly (Done)");
    EXPECT_TRUE(ListForm->Widget()->isVisible());
    EXPECT_TRUE(ListForm->Button1->Enabled());
    EXPECT_TRUE(Form1->StartButton->Enabled());
    EXPECT_FALSE(Form1->CancelSearch1->Enabled());
    EXPECT_EQ(Form1->StatusBar1->SimpleText(), "Right MouseKey = QuickMenu");
}

// Edit3 is filled before Edit1, yet its text comes last in the header: the place depends on the
// field and not on the order of typing. An empty field keeps its place between the commas, and the
// texts appear in upper case.
TEST_F(Run, TheHeaderListsTheFieldsInSlotOrder)
{
    Form1->RadioButton2->SetChecked(true);
    Form1->Edit3->SetText("a");
    Form1->Edit1->SetText("b");
    // The file matches none of the patterns but must exist: on an empty root the run would end
    // with the drive error instead of "No files found."
    drive.File("x");
    answerer.Then(ModalAnswerer::Enter());
    Start();
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Search 1. [ CHKLIST.MS, B, , A ]", "No files found."}));
    // The second run counts anew under the next number.
    answerer.Then(ModalAnswerer::Enter());
    Start();
    EXPECT_EQ(Lines().back(), "No files found.");
    // The list is added to and not cleared between runs. The first run left two lines, its header
    // at 0 and its result at 1, so the second header is at 2.
    EXPECT_EQ(Lines()[2], "Search 2. [ CHKLIST.MS, B, , A ]");
    // The seen boxes also add up over both runs. Index 1 is the start box of the second run, and
    // its caption still carries the title the first run ended with.
    EXPECT_EQ(answerer.Seen()[1].caption, "Scourly (Done)");
}

TEST_F(Run, AnUnreadableDriveEndsWithTheDriveError)
{
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Enter());
    // The value is kept from before the run, because a run that fails to read the drive must leave
    // it as it was.
    const AnsiString before = DiskSizeAfter;
    Start(); // the fixture root is empty
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].caption, "Scourly (Done)");
    EXPECT_EQ(answerer.Seen()[1].text, "Error reading drive: T (No files or drive not ready)");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Search 1. [ CHKLIST.MS, , ,  ]",
                                                 "Error reading drive: T"}));
    EXPECT_EQ(DiskSizeAfter, before);
    EXPECT_FALSE(ListForm->Widget()->isVisible());
    EXPECT_TRUE(Form1->StartButton->Enabled());
    EXPECT_EQ(Form1->StatusBar1->SimpleText(), "Right MouseKey = QuickMenu");
}

// Locking the window takes the focus from its controls; a keyboard user finds it where it was.
TEST_F(Run, AfterARunTheFocusIsBackOnTheControlThatHadIt)
{
    struct Case {
        const char* what;
        // Decides three things in a case: whether a match is put on the drive, whether the drive
        // error brings a second box, and whether the status window is expected to be visible
        // afterwards.
        bool files;
        TControl* (*focused)();
    };
    // The case without files has to stay first. The file made for a later case remains on the
    // drive, as the nonstop mode set below lists matches without deleting them.
    const Case cases[] = {
        {"the Start button, the drive error", false,
         [] { return static_cast<TControl*>(Form1->StartButton); }},
        {"the Start button, the status window shown", true,
         [] { return static_cast<TControl*>(Form1->StartButton); }},
        {"the pattern field, started from the menu", true,
         [] { return static_cast<TControl*>(Form1->Edit1); }},
    };
    Form1->RadioButton2->SetChecked(true);
    Form1->ComboBox1->SetText("*.tmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case leaves the window shown, which would let the visibility check at the end
        // of the loop pass without this run having shown it.
        ListForm->Widget()->hide();
        if (c.files) drive.File("a.tmp"); // the fixture root starts empty
        QWidget* focused = c.focused()->Widget();
        Form1->Widget()->activateWindow();
        focused->setFocus(Qt::TabFocusReason);
        Pump();
        answerer.Then(ModalAnswerer::Enter());
        if (!c.files) answerer.Then(ModalAnswerer::Enter());
        // Return starts the run from the button that has the focus. For the pattern field the menu
        // item is clicked in code, so that the focus is still on the field when the run begins.
        if (focused == Form1->StartButton->Widget())
            QTest::keyClick(focused, Qt::Key_Return);
        else
            Form1->Startsearching1->Click();
        Pump();
        QWidget* now = Form1->Widget()->focusWidget();
        // A window without any focus widget gives "none", so the case fails with a readable text
        // and not on a null pointer.
        EXPECT_EQ(now ? now->objectName().toStdString() : "none", c.focused()->Name);
        EXPECT_EQ(ListForm->Widget()->isVisible(), c.files);
    }
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(Run, EscapeDuringTheWalkEndsItAfterThePass)
{
    for (const char* name : {"x1.tmp", "x2.tmp", "x3.tmp"})
        drive.File(name);
    Form1->RadioButton2->SetChecked(true);
    Form1->ComboBox1->SetText("*.tmp");
    answerer.Then(ModalAnswerer::Custom([](QWidget* box) {
        // A real key press to the locked window, waiting for the walk's first pump.
        QCoreApplication::postEvent(Form1->Widget(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}, "\x1b"));
        // This key goes straight to the box and closes it, while the posted Escape is still in the
        // event queue.
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    }));
    Start();
    // x1.tmp was already in hand when the key was seen, so it is still listed; x2.tmp and x3.tmp
    // are never reached.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\x1.tmp"}));
    EXPECT_TRUE(ListForm->Widget()->isVisible());
    EXPECT_FALSE(Searching);
}

TEST_F(Run, ACancelNotYetSeenByTheWalkAnswersTheNextQuestion)
{
    // This entry matches nothing and is there to take the first pump, in which the timer below
    // posts the Escape. The walk then comes to b.tmp with the cancel still waiting.
    drive.File("a.txt");
    drive.File("b.tmp");
    drive.File("c.tmp");
    Form1->ComboBox1->SetText("*.tmp");
    answerer.Then(ModalAnswerer::Custom([](QWidget* box) {
        // Escape arrives just after the first entry's pump, before the walk's next look.
        QTimer::singleShot(0, [] {
            QCoreApplication::postEvent(
                Form1->Widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}, "\x1b"));
        });
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    }));
    Start();
    // Only the start box was seen. The pending cancel stands in for the answer to b.tmp, so no
    // question is shown: the file is listed without a mark and kept, and c.tmp is not reached.
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\b.tmp"}));
    EXPECT_TRUE(drive.Exists("b.tmp"));
    EXPECT_TRUE(drive.Exists("c.tmp"));
}

TEST_F(Run, AStatusWindowLeftOpenGetsEveryLineInBatchesWhileItsLinesStayExact)
{
    // A list from an earlier run, the window left open, as a run leaves it.
    ListForm->ListBox1->Items()->Add("Search 1. [ *.TMP, , ,  ]");
    ListForm->ListBox1->Items()->Add("No files found.");
    ListForm->Show();
    Pump();
    std::vector<std::string> expected = Lines();
    expected.push_back("Search 2. [ *.TMP, , ,  ]");
    for (int i = 0; i < 2000; ++i) {
        // The longest name, "f1999.tmp", takes ten bytes with its terminator. Padding to four
        // digits makes the order of the names the order of the numbers, so the expected list can
        // be built in the same loop.
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.tmp", i);
        drive.File(name);
        expected.push_back(std::string("T:\\") + name);
    }
    // The run takes the number for its header from here, so it has to follow the "Search 1." put
    // into the list by hand.
    SearchNo = 2;
    Form1->RadioButton2->SetChecked(true);
    Form1->ComboBox1->SetText("*.tmp");
    answerer.Then(ModalAnswerer::Enter());

    auto* view = static_cast<QListView*>(ListForm->ListBox1->Widget());
    // Counting starts after the two lines of the earlier list are in, so only insertions made by
    // the run are counted.
    int announcements = 0;
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int, int) { ++announcements; });
    // Looks at the list between the walk's entries, as any handler of the event loop can.
    int looks = 0;
    bool exact = true;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        ++looks;
        const std::vector<std::string> now = Lines();
        // Once false, this stays false. The size is compared first because std::equal would
        // otherwise read past the end of the expected lines. The view may have fewer rows than the
        // list has lines, but not more.
        exact = exact && now.size() <= expected.size() &&
                std::equal(now.begin(), now.end(), expected.begin()) &&
                view->model()->rowCount() <= static_cast<int>(now.size());
    });
    look.start(0);
    Start();
    look.stop();

    EXPECT_TRUE(exact);
    EXPECT_GT(looks, 0);
    EXPECT_EQ(Lines(), expected);
    // The run's end shows every line.
    ASSERT_EQ(view->model()->rowCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < view->model()->rowCount(); ++i)
        ASSERT_EQ(view->model()->index(i, 0).data().toString().toStdString(),
                  expected[static_cast<std::size_t>(i)]);
    // 2,001 lines came in a handful of batches, not one announcement each.
    EXPECT_LE(announcements, 100);
}

// A question box that closes over the main window leaves it to be repainted, and the run's
// repaint after the answer paints it at once: the status line shows the menu hint until the
// walk writes its next path.
TEST_F(Run, AfterEachQuestionTheStatusLineShowsTheMenuHintUntilTheNextPath)
{
    for (const char* name : {"a.tmp", "B/b.tmp", "B/C/c.tmp", "B/C/d.tmp", "E/e.tmp"})
        drive.File(name);
    Form1->ComboBox1->SetText("*.tmp");
    std::vector<std::string> shown;
    // The status line is read while the box is up and before the click, so each entry is what the
    // user sees beside that question.
    auto no = ModalAnswerer::Custom([&](QWidget* box) {
        shown.push_back(Form1->StatusBar1->SimpleText());
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("&No")) button->click();
    });
    answerer.Then(ModalAnswerer::Enter());
    for (int i = 0; i < 5; ++i)
        answerer.Then(no);
    Start();
    EXPECT_EQ(answerer.Unexpected(), 0);
    const std::string hint = "Right MouseKey = QuickMenu";
    // Entering B, B\C and E each writes a new path before the question. a.tmp lies in the root,
    // and d.tmp follows c.tmp in the same folder with no path written between them, so those two
    // questions come up over the hint.
    EXPECT_EQ(shown,
              (std::vector<std::string>{hint, "T:\\B\\*.*", "T:\\B\\C\\*.*", hint, "T:\\E\\*.*"}));
}

// The status window left open during a prompting run: each question comes up over a list
// that already shows the line of the answer before it.
TEST_F(Run, EachQuestionComesUpOverAListThatShowsTheLineBeforeIt)
{
    for (int i = 0; i < 4; ++i)
        drive.File("f0" + std::to_string(i) + ".tmp");
    ListForm->Show();
    Pump();
    Form1->ComboBox1->SetText("*.tmp");
    auto* view = static_cast<QListView*>(ListForm->ListBox1->Widget());
    std::vector<std::string> lastShown;
    auto yes = ModalAnswerer::Custom([&](QWidget* box) {
        // The rows are taken from the view's model and not from Lines, since the list may already
        // hold a line that is not shown yet.
        const int rows = view->model()->rowCount();
        lastShown.push_back(rows ? view->model()->index(rows - 1, 0).data().toString().toStdString()
                                 : "");
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("&Yes")) button->click();
    });
    answerer.Then(ModalAnswerer::Enter());
    for (int i = 0; i < 4; ++i)
        answerer.Then(yes);
    Start();
    EXPECT_EQ(answerer.Unexpected(), 0);
    // What is shown trails the questions by one: the first comes up over the header alone, the one
    // for f01.tmp over the line of f00.tmp. The line of f03.tmp follows the last question and so
    // is not among these.
    EXPECT_EQ(lastShown,
              (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "(Deletet) T:\\f00.tmp",
                                        "(Deletet) T:\\f01.tmp", "(Deletet) T:\\f02.tmp"}));
}

TEST_F(Run, TheMenuSwitchesTheModeForTheNextMatch)
{
    for (const char* name : {"x1.tmp", "x2.tmp", "x3.tmp"})
        drive.File(name);
    Form1->ComboBox1->SetText("*.tmp");
    answerer.Then(ModalAnswerer::Enter());
    answerer.Then(ModalAnswerer::Custom([](QWidget* box) {
        // Chosen from the menu while the run waits: no question from the next match on.
        Form1->Findnonstop1->Click();
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("&No")) button->click();
    }));
    Start();
    EXPECT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "T:\\x1.tmp",
                                                 "T:\\x2.tmp", "T:\\x3.tmp"}));
    EXPECT_TRUE(Form1->RadioButton2->Checked());
}

// A question that came up under the open menu would take the keys meant for the menu: Down
// and Enter, aimed at "Cancel Search", would answer it.
TEST_F(Run, TheRunWaitsWhileThePopupMenuIsOpen)
{
    drive.File("A/x.txt");
    drive.File("z.tmp");
    Form1->ComboBox1->SetText("*.tmp");
    bool boxUnderTheMenu = false;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        // At the walk's first pump, before it reaches z.tmp, the menu opens from the keyboard.
        QTimer::singleShot(0, [&] {
            QTest::keyClick(Form1->Widget(), Qt::Key_F10, Qt::ShiftModifier);
            // The delay gives a run that does not wait for the menu time to get to z.tmp and bring
            // up its question, which would then be the active modal widget. The open menu is a
            // popup and does not count as one.
            QTimer::singleShot(300, [&] {
                QMenu* menu = Form1->PopupMenu1->Menu();
                boxUnderTheMenu = QApplication::activeModalWidget() != nullptr;
                // Without an open menu no keys are sent and nothing cancels the run; it then goes
                // on to z.tmp, and the checks after the run fail.
                if (!menu->isVisible()) return;
                QTest::keyClick(menu, Qt::Key_Down); // "Cancel Search"
                QTest::keyClick(menu, Qt::Key_Return);
            });
        });
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    }));
    Start();
    EXPECT_FALSE(boxUnderTheMenu);
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Search 1. [ *.TMP, , ,  ]", "No files found."}));
    EXPECT_TRUE(drive.Exists("z.tmp"));
    EXPECT_FALSE(Searching);
}

TEST_F(Run, AllOnAReadOnlyFileSystemShowsOneFailureBoxAtTheEnd)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ScopedMount tmpfs("tmpfs", drive.Root(), "size=1m");
    RemakeDriveTable();
    // The files must be made before the remount below, after which nothing can be created here.
    // The numbers run from 10 to 49, all of two digits, so the order of the names is the order of
    // the numbers.
    for (int i = 0; i < 40; ++i)
        drive.File("f" + std::to_string(10 + i) + ".tmp");
    ASSERT_EQ(mount(nullptr, drive.Root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    Form1->ComboBox1->SetText("*.tmp");
    bool statusShown = false;
    answerer.Then(ModalAnswerer::Enter())
        .Then(ModalAnswerer::Press("&All"))
        .Then(ModalAnswerer::Custom([&](QWidget* box) {
            // Noted while the failure box is still up, which shows that the status window comes
            // before the box and not after it.
            statusShown = ListForm->Widget()->isVisible();
            QTest::keyClick(box->focusWidget(), Qt::Key_Return);
        }));
    Start();

    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    std::string first5;
    // Builds "T:\f10.tmp (reason); T:\f11.tmp (reason)" and so on up to f14.tmp, with the
    // separator before each entry but the first. The reason comes from strerror, so it agrees with
    // the system's own wording.
    for (int i = 0; i < 5; ++i)
        first5 += std::string(i ? "; " : "") + "T:\\f" + std::to_string(10 + i) + ".tmp (" +
                  std::strerror(EROFS) + ")";
    EXPECT_EQ(answerer.Seen()[2].text, "40 files could not be deleted; the first 5: " + first5);
    EXPECT_EQ(answerer.Seen()[2].caption, "Scourly (Done)");
    EXPECT_TRUE(statusShown);
    const std::vector<std::string> lines = Lines();
    // One header and 40 files. The files are listed without the deletion mark because every
    // attempt failed.
    ASSERT_EQ(lines.size(), 41u);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(lines[1 + i], "T:\\f" + std::to_string(10 + i) + ".tmp");
    EXPECT_EQ(DeletedCount, 0);
    EXPECT_EQ(FoundCount, 40);
    EXPECT_TRUE(drive.Exists("f49.tmp"));
}

// A stop made from another thread at a random moment of an All run over thousands of matches:
// what the kernel deletes after the stop began is at most the one deletion under way.
struct StopCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and
    // contain only letters, digits and underscores.
    const char* name;
    // Runs on the other thread; what it needs of the main thread was made before.
    std::function<std::function<void()>()> make;
};

// GoogleTest finds this overload by the type's namespace and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopDuringAll : public Run, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringAll, StopsBeforeTheNextDeletion)
{
    constexpr int kFiles = 4000;
    const int after = ManyMatchesAndAStopPoint(drive, kFiles);
    Form1->ComboBox1->SetText("*.tmp");
    DeletionWatch watch(drive.Root());
    // Made here on the main thread before the run; only the function it returns is run on the
    // other thread.
    const std::function<void()> stop = GetParam().make();
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Custom([&](QWidget* box) {
        // Armed while the first question is still open, before All is pressed, so the count to the
        // stop point starts ahead of the first deletion.
        watch.StopAfter(after, stop);
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("&All")) button->click();
    }));
    Start();
    watch.Finish();

    // If the run finished before the stop, the limits checked below would say nothing about
    // stopping, so the test ends here.
    ASSERT_TRUE(watch.Stopped()) << "the run ended before " << after << " deletions";
    EXPECT_LE(watch.DeletedAfterMark(), 1) << "stopped after " << watch.DeletedBeforeMark();
    // The deletions seen by the watch and those counted by the program must agree, also for the
    // one that was under way at the stop.
    EXPECT_EQ(watch.DeletedBeforeMark() + watch.DeletedAfterMark(), DeletedCount);
    EXPECT_LT(DeletedCount, kFiles);
    EXPECT_FALSE(Searching);
    EXPECT_EQ(answerer.Unexpected(), 0);
    // Every file handled is listed; the deleted ones marked, the first one left unmarked.
    const std::vector<std::string> lines = Lines();
    int marked = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // test for the prefix; each hit adds 1.
    for (const std::string& line : lines)
        marked += line.rfind("(Deletet) ", 0) == 0;
    EXPECT_EQ(marked, DeletedCount);
    // The header is the one line that stands for no file.
    EXPECT_EQ(static_cast<int>(lines.size()) - 1, FoundCount);
}

// Gives one test for each way to stop, with names such as
// "Ways/StopDuringAll.StopsBeforeTheNextDeletion/Escape".
INSTANTIATE_TEST_SUITE_P(
    Ways, StopDuringAll,
    ::testing::Values(StopCase{"Escape",
                               [] {
                                   // Made here: a key event made on another thread would make Qt's
                                   // keyboard device there.
                                   auto* press =
                                       new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}, "\x1b");
                                   // postEvent may be called from any thread and takes ownership
                                   // of the event, so the returned function can be called only
                                   // once.
                                   QWidget* target = Form1->Widget();
                                   return [press, target] {
                                       QCoreApplication::postEvent(target, press);
                                   };
                               }},
                      StopCase{"CancelSearch",
                               [] {
                                   // The queued call runs the click in the thread the window
                                   // belongs to, since widgets must not be used from another
                                   // thread.
                                   return [] {
                                       QMetaObject::invokeMethod(
                                           Form1->Widget(), [] { Form1->CancelSearch1->Click(); },
                                           Qt::QueuedConnection);
                                   };
                               }}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
