// The three windows and the boxes from the keyboard alone: where the focus starts, what Enter
// presses, the popup menu's keys and Enter on a line of the search list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "application.h"
#include "dialogs.h"
#include "fixture.h"
#include "modal.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "testwindows.h"

namespace {

using Lines = std::vector<std::string>;

// Accepts the control's own widget or one inside it, because a compound control may give the focus
// to an inner widget. With no focused widget the result is false.
bool Holds(TControl* control, QWidget* focus)
{
    return focus && (focus == control->Widget() || control->Widget()->isAncestorOf(focus));
}

// Shows the window as a user meets it: shown, then made the active window.
void ShowActive(TForm* form)
{
    // QApplication::focusWidget() answers for the active window and is null without one, so tests
    // that send keys to it need the wait for activation. The second pump lets focus changes that
    // follow the activation settle.
    form->Show();
    Pump(40);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    Pump(20);
}

// The members are built before SetUp runs, in the order they are declared, and destroyed in
// reverse: the windows go before the folders and the working directory they were created over. The
// answerer stands last and is still alive when TearDown asks it for boxes that no test had
// planned.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run state, disk sizes and title are globals that outlive a test, so they are put back
        // here; otherwise the outcome would depend on which test ran before.
        ResetRunState();
        DiskSizeBefore = DiskSizeAfter = "0";
        Application->SetTitle(TitleIdle);
        folder.File("readme.txt", "Scourly 1.0\n");
    }
    void TearDown() override
    {
        Application->SetTitle(TitleIdle);
        EXPECT_EQ(answerer.Unexpected(), 0);
    }

    FixtureTree drive{'t'};
    FixtureTree folder{0};
    ScopedCwd cwd{folder.Root()};
    ProgramWindows windows;
    ModalAnswerer answerer;
};

// The controls are reached through functions, not stored as pointers: the parameter tables are
// built before a fixture has created the windows, when Form1, ListForm and AboutForm do not yet
// point to the ones under test.
struct FirstFocusCase {
    const char* name;
    TForm* (*form)();
    TControl* (*first)();
    bool afterRun;
};

class FirstFocus : public Keyboard, public ::testing::WithParamInterface<FirstFocusCase> {};

TEST_P(FirstFocus, IsTheFirstTabStop)
{
    const FirstFocusCase& c = GetParam();
    // Turns Clear on as a finished run does. It is then a possible tab stop too, yet the focus
    // must still start on OkButton.
    if (c.afterRun) Form1->EnableClear();
    ShowActive(c.form());
    // The window's own focusWidget() is the child it remembers even while inactive; the
    // application's, checked last, is the one that really gets the keys. Both must be the expected
    // control.
    EXPECT_TRUE(Holds(c.first(), c.form()->Widget()->focusWidget()))
        << "the window's focus is on "
        << (c.form()->Widget()->focusWidget()
                ? c.form()->Widget()->focusWidget()->objectName().toStdString()
                : "nothing");
    EXPECT_TRUE(Holds(c.first(), QApplication::focusWidget()));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FirstFocus,
    ::testing::Values(
        FirstFocusCase{"MainWindow", [] { return static_cast<TForm*>(Form1); },
                       [] { return static_cast<TControl*>(Form1->ComboBox1); }, false},
        FirstFocusCase{"StatusWindowBeforeAnyRun", [] { return static_cast<TForm*>(ListForm); },
                       [] { return static_cast<TControl*>(ListForm->OkButton); }, false},
        FirstFocusCase{"StatusWindowAfterARun", [] { return static_cast<TForm*>(ListForm); },
                       [] { return static_cast<TControl*>(ListForm->OkButton); }, true},
        FirstFocusCase{"AboutWindow", [] { return static_cast<TForm*>(AboutForm); },
                       [] { return static_cast<TControl*>(AboutForm->memo1); }, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Keyboard, SpaceAndEnterRightAfterARunDoNotClearTheResults)
{
    ListForm->ListBox1->Items()->Add("Search 1. [ *.TMP, , ,  ]");
    Form1->EnableClear();
    ShowActive(ListForm);
    // An answer is queued although no box should come: a Clear question asked by mistake is then
    // closed at once and shows up in Seen(), instead of holding up the test.
    answerer.Then(ModalAnswerer::Enter());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    Pump(20);
    // Space has pressed the focused OkButton and hidden the window, so there may be no focus
    // widget left to send Return to.
    if (QApplication::focusWidget()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Pump(20);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_EQ(ListForm->ListBox1->Items()->Count(), 1);
    // Space pressed Cancel.
    EXPECT_FALSE(ListForm->Widget()->isVisible());
}

struct EnterCase {
    const char* name;
    TForm* (*form)();
    TControl* (*button)();
    int boxes; // the questions the button asks, each answered No
    // What can be seen once the button's handler has run. For Quit and Clear, answered No, it is
    // that nothing changed, so there the proof that the button was pressed is the number of boxes
    // seen.
    bool (*pressed)();
};

class EnterOnAButton : public Keyboard, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterOnAButton, PressesThatButton)
{
    const EnterCase& c = GetParam();
    // Both lines give the cases something to act on: Reset must empty a field that holds text, and
    // a disabled Clear would neither take the focus nor react to Return.
    Form1->Edit1->SetText("x.tmp");
    Form1->EnableClear();
    ShowActive(c.form());
    for (int i = 0; i < c.boxes; ++i)
        answerer.Then(ModalAnswerer::Press("&No"));
    c.button()->Widget()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c.button()->Widget());
    QTest::keyClick(c.button()->Widget(), Qt::Key_Return);
    Pump(20);
    EXPECT_EQ(static_cast<int>(answerer.Seen().size()), c.boxes);
    EXPECT_EQ(answerer.Unexpected(), 0);
    EXPECT_TRUE(c.pressed());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, EnterOnAButton,
    ::testing::Values(EnterCase{"Reset", [] { return static_cast<TForm*>(Form1); },
                                [] { return static_cast<TControl*>(Form1->Button1); }, 0,
                                [] { return Form1->Edit1->Text().empty(); }},
                      EnterCase{"Quit", [] { return static_cast<TForm*>(Form1); },
                                [] { return static_cast<TControl*>(Form1->ExitButton); }, 1,
                                [] { return !Application->Terminated(); }},
                      EnterCase{"Status", [] { return static_cast<TForm*>(Form1); },
                                [] { return static_cast<TControl*>(Form1->Button2); }, 0,
                                [] { return ListForm->Widget()->isVisible(); }},
                      EnterCase{"Clear", [] { return static_cast<TForm*>(ListForm); },
                                [] { return static_cast<TControl*>(ListForm->Button1); }, 1,
                                [] { return ListForm->Button1->Enabled(); }},
                      EnterCase{"StatusCancel", [] { return static_cast<TForm*>(ListForm); },
                                [] { return static_cast<TControl*>(ListForm->OkButton); }, 0,
                                [] { return !ListForm->Widget()->isVisible(); }},
                      EnterCase{"AboutCancel", [] { return static_cast<TForm*>(AboutForm); },
                                [] { return static_cast<TControl*>(AboutForm->Button1); }, 0,
                                [] { return !AboutForm->Widget()->isVisible(); }}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Keyboard, EnterInAFieldPressesNoButton)
{
    ShowActive(Form1);
    for (TControl* field :
         {static_cast<TControl*>(Form1->ComboBox1), static_cast<TControl*>(Form1->Edit1),
          static_cast<TControl*>(Form1->Edit2), static_cast<TControl*>(Form1->Edit3)}) {
        SCOPED_TRACE(field->Name);
        field->Widget()->setFocus();
        // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are
        // tried. The second goes to whatever has the focus after the first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        Pump(20);
        EXPECT_TRUE(Holds(field, QApplication::focusWidget()));
    }
    // No start message, no question: no run began and nothing was asked.
    EXPECT_TRUE(answerer.Seen().empty());
    // A run heads its results with a "Search" line, so an empty list tells that none was started.
    EXPECT_EQ(ListForm->ListBox1->Items()->Count(), 0);
}

// A pattern is what the user typed, even where it begins one of the listed patterns.
TEST_F(Keyboard, TheFirstPatternFieldTakesWhatIsTypedWithoutCompletingIt)
{
    ShowActive(Form1);
    for (const char* typed : {"*.o", "*.b", "CHK", "file_"}) {
        SCOPED_TRACE(typed);
        Form1->ComboBox1->SetText("");
        Form1->ComboBox1->Widget()->setFocus(Qt::OtherFocusReason);
        Pump(10);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        // Leaving the field with Tab shows the text as it stands after the focus has gone, when a
        // completed pattern would have stayed in the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Pump(20);
        ASSERT_TRUE(Holds(Form1->Edit3, QApplication::focusWidget()));
        EXPECT_EQ(Form1->ComboBox1->Text(), typed);
        EXPECT_EQ(Form1->PatternText(1), typed);
    }
    // The eight patterns are still listed to pick from.
    EXPECT_EQ(Form1->ComboBox1->Items()->Count(), 8);
    // Counted in the program's list and in the Qt box behind it, so that a typed pattern added to
    // either one would be noticed.
    EXPECT_EQ(static_cast<QComboBox*>(Form1->ComboBox1->Widget())->count(), 8);
}

QMenu* Menu() { return Form1->PopupMenu1->Menu(); }

void CloseMenu()
{
    Menu()->hide();
    Pump(10);
}

struct PopupKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class PopupFromTheKeyboard : public Keyboard, public ::testing::WithParamInterface<PopupKey> {};

TEST_P(PopupFromTheKeyboard, OpensAtTheFocusedControlLockedOrNot)
{
    const PopupKey& c = GetParam();
    ShowActive(Form1);
    QWidget* field = Form1->Edit1->Widget();
    field->setFocus();
    QTest::keyClick(field, c.key, c.modifiers);
    Pump(20);
    ASSERT_TRUE(Menu()->isVisible());
    // Centred under the middle of the field, as the menu's alignment asks.
    const QPoint middle = field->mapToGlobal(field->rect().center());
    // Two pixels of tolerance allow for the rounding of the centres of rectangles with an even
    // width or height.
    EXPECT_LE(std::abs(Menu()->geometry().center().x() - middle.x()), 2);
    EXPECT_LE(std::abs(Menu()->geometry().top() - middle.y()), 2);
    EXPECT_TRUE(Form1->Findnonstop1->Enabled()); // the menu's OnPopup ran
    CloseMenu();
    EXPECT_EQ(Form1->Edit1->Text(), "");

    // Locked, the window itself holds the focus: the menu opens over its middle and offers
    // "Cancel Search".
    Form1->Lock();
    ASSERT_EQ(QApplication::focusWidget(), Form1->Widget());
    // No run is going on, so the flag is set by hand. It turns false again through the menu item
    // chosen below, which is how the test knows that the item did its work.
    Searching = true;
    QTest::keyClick(Form1->Widget(), c.key, c.modifiers);
    Pump(20);
    ASSERT_TRUE(Menu()->isVisible());
    const QPoint centre = Form1->Widget()->mapToGlobal(Form1->Widget()->rect().center());
    EXPECT_LE(std::abs(Menu()->geometry().center().x() - centre.x()), 2);
    QTest::keyClick(Menu(), Qt::Key_Down); // from "Start searching", greyed, to the next item
    QTest::keyClick(Menu(), Qt::Key_Return);
    Pump(20);
    EXPECT_FALSE(Searching);
    Form1->Unlock();
}

INSTANTIATE_TEST_SUITE_P(Keys, PopupFromTheKeyboard,
                         ::testing::Values(PopupKey{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier},
                                           PopupKey{"MenuKey", Qt::Key_Menu, Qt::NoModifier}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Keyboard, F10AloneOpensNoMenu)
{
    ShowActive(Form1);
    Form1->Edit1->Widget()->setFocus();
    QTest::keyClick(Form1->Edit1->Widget(), Qt::Key_F10);
    Pump(20);
    EXPECT_FALSE(Menu()->isVisible());
}

// The second line names no file, so activating it opens a plain box with its text and leaves the
// list as it was. That lets the same line be tried with Return and with the keypad's Enter, one
// queued answer for each, and the selection must still be on it afterwards.
TEST_F(Keyboard, EnterOnASelectedLineOfTheSearchListIsADoubleClick)
{
    ListForm->ListBox1->Items()->Add("Search 1. [ *.TMP, , ,  ]");
    ListForm->ListBox1->Items()->Add("No files found.");
    ShowActive(ListForm);
    QWidget* list = ListForm->ListBox1->Widget();
    list->setFocus();

    // No line selected: nothing to show.
    QTest::keyClick(list, Qt::Key_Return);
    Pump(20);
    EXPECT_TRUE(answerer.Seen().empty());

    ListForm->ListBox1->SetItemIndex(1);
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Enter());
    QTest::keyClick(list, Qt::Key_Return);
    Pump(20);
    QTest::keyClick(list, Qt::Key_Enter);
    Pump(20);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[0].text, "No files found.");
    EXPECT_EQ(answerer.Seen()[1].text, "No files found.");
    EXPECT_EQ(ListForm->ListBox1->ItemIndex(), 1);
}

} // namespace
