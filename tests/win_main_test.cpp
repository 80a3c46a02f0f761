// The main window: its stored layout, its states and its commands, through real input.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "application.h"
#include "drives.h"
#include "fixture.h"
#include "modal.h"
#include "runstate.h"
#include "startup.h"
#include "testwindows.h"

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // The count is kept by reference, so the integer must outlive this object. Declaring the
    // counter after it in the same scope gives that order.
    PaintCounter(QWidget* widget, int& paints) : paints_(paints)
    {
        widget->installEventFilter(this);
    }
    // The watched widget hands each of its events to this filter before handling it itself.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints_;
        // False passes the event on to the widget, so the label still paints normally while it is
        // being counted.
        return false;
    }

private:
    int& paints_;
};

// The members are built in declaration order and destroyed in reverse. Drive t therefore exists
// before the windows are created and until they are gone, and the tests can count on it being the
// one drive in the list.
class MainWindow : public ::testing::Test {
protected:
    FixtureTree drive{'t'};
    ProgramWindows windows;
};

// Copies the list into a vector, so that a single comparison checks content, order and count
// together, and a failure prints the whole list.
std::vector<std::string> ComboBox1Items()
{
    std::vector<std::string> items;
    for (int i = 0; i < Form1->ComboBox1->Items()->Count(); ++i)
        items.push_back(Form1->ComboBox1->Items()->Get(i));
    return items;
}

// One row of the layout table. The rectangle is relative to the parent widget, so a control given
// the wrong parent fails even if it appears at the right place on screen.
struct Geometry {
    const char* name;
    TControl* (*control)();
    QRect at;
    const char* parent;
};

// The name and the look-up of a control of the main window, which exists only once a test runs.
#define CONTROL(field)                                                                             \
    .name = #field, .control = [] { return static_cast<TControl*>(Form1->field); }

TEST_F(MainWindow, ControlsStandWhereTheLayoutPutsThem)
{
    // ComboBox1 is a child of the form although it appears inside GroupBox2. Edit3 has left edge
    // 32 in GroupBox2, which starts at 16 in GroupBox1, which starts at 0 in the form: 32 + 16 + 0
    // = 48, the left edge of ComboBox1. The two fields line up only as long as these offsets
    // agree.
    const Geometry table[] = {
        {CONTROL(ComboBox1), .at = {48, 39, 121, 21}, .parent = "Form1"},
        {CONTROL(GroupBox1), .at = {0, 0, 387, 275}, .parent = "Form1"},
        {CONTROL(GroupBox2), .at = {16, 16, 353, 89}, .parent = "GroupBox1"},
        {CONTROL(Label1), .at = {18, 27, 9, 13}, .parent = "GroupBox2"},
        {CONTROL(Label4), .at = {186, 60, 9, 13}, .parent = "GroupBox2"},
        {CONTROL(Edit3), .at = {32, 56, 121, 21}, .parent = "GroupBox2"},
        {CONTROL(Edit1), .at = {200, 24, 121, 21}, .parent = "GroupBox2"},
        {CONTROL(Edit2), .at = {200, 56, 121, 21}, .parent = "GroupBox2"},
        {CONTROL(GroupBox3), .at = {16, 112, 161, 65}, .parent = "GroupBox1"},
        {CONTROL(DriveComboBox1), .at = {40, 136, 121, 19}, .parent = "GroupBox1"},
        {CONTROL(GroupBox4), .at = {208, 112, 161, 65}, .parent = "GroupBox1"},
        {CONTROL(RadioButton1), .at = {16, 16, 137, 17}, .parent = "GroupBox4"},
        {CONTROL(RadioButton2), .at = {16, 40, 121, 17}, .parent = "GroupBox4"},
        {CONTROL(StartButton), .at = {16, 200, 113, 25}, .parent = "GroupBox1"},
        {CONTROL(Button1), .at = {144, 200, 65, 25}, .parent = "GroupBox1"},
        {CONTROL(Button2), .at = {224, 200, 65, 25}, .parent = "GroupBox1"},
        {CONTROL(ExitButton), .at = {304, 200, 65, 25}, .parent = "GroupBox1"},
        {CONTROL(CheckBox1), .at = {16, 236, 153, 17}, .parent = "GroupBox1"},
        {CONTROL(StatusBar1), .at = {2, 256, 383, 17}, .parent = "GroupBox1"},
    };
    for (const Geometry& row : table) {
        SCOPED_TRACE(row.name);
        QWidget* w = row.control()->Widget();
        EXPECT_EQ(w->geometry(), row.at);
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(w->objectName().toStdString(), row.name);
        // Qt reports a widget as visible only when its ancestors are visible too, so this also
        // covers the group boxes and the window.
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_EQ(Form1->Widget()->size(), QSize(387, 275));
    EXPECT_EQ(Form1->Widget()->windowTitle(), "Scourly version 1.0");
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(Form1->Widget()->minimumSize(), Form1->Widget()->maximumSize());
    EXPECT_FALSE(Form1->Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form1->Widget()->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The pattern field lies over the group box that frames it and takes the clicks there.
    EXPECT_TRUE(Form1->ComboBox1->Widget()->isAncestorOf(Form1->Widget()->childAt(60, 45)));
}

TEST_F(MainWindow, CaptionsAndHintsAreThoseOfTheLayout)
{
    const std::pair<TControl*, const char*> hints[] = {
        {Form1->ComboBox1, "File to find "},
        {Form1->Edit3, "2. file to find"},
        {Form1->Edit1, "3. file to find"},
        {Form1->Edit2, "4. file to find"},
        {Form1->DriveComboBox1, "Chose drive"},
        {Form1->RadioButton1, "Prompt when found"},
        {Form1->RadioButton2, "Find all and don't delete"},
        {Form1->StartButton, "Start the search"},
        {Form1->Button1, "Reset entry's"},
        {Form1->Button2, "Search results"},
        {Form1->ExitButton, "Quit Scourly"},
        {Form1->CheckBox1, "If checked then show files, else just show directories"},
        {Form1->StatusBar1, "Shows the search path"},
    };
    // The hints are compared exactly, including the trailing space in the first one and the
    // spelling of the others.
    for (auto [control, hint] : hints) {
        SCOPED_TRACE(control->Name);
        EXPECT_EQ(control->Widget()->toolTip().toStdString(), hint);
    }
    // The casts give the list a single element type, which the braces need because a label and a
    // group box are different classes.
    for (TControl* plain :
         {static_cast<TControl*>(Form1->Label1), static_cast<TControl*>(Form1->GroupBox2)})
        EXPECT_TRUE(plain->Widget()->toolTip().isEmpty());
    // Fields whose text is content are named by their hint for a screen reader.
    EXPECT_EQ(Form1->Edit1->Widget()->accessibleName(), "3. file to find");
    // The captions carry a space at each end, and the comparison includes them.
    EXPECT_EQ(Form1->GroupBox2->Caption(), " Find and delete ");
    EXPECT_EQ(Form1->GroupBox3->Caption(), " Drive ");
    EXPECT_EQ(Form1->GroupBox4->Caption(), " Search options ");
}

TEST_F(MainWindow, TabGoesThroughTheFieldsInTheirKeyboardOrder)
{
    Form1->ComboBox1->Widget()->setFocus();
    std::vector<std::string> order;
    // The name is recorded before Tab is pressed, so the first entry is the control focused above
    // and the landing place of the eleventh Tab is not recorded.
    for (int i = 0; i < 11; ++i) {
        QWidget* focus = QApplication::focusWidget();
        // Stops the test here when nothing has the focus, because the loop below dereferences the
        // pointer.
        ASSERT_NE(focus, nullptr);
        // The field inside the combo box stands for the combo box.
        while (focus->objectName().isEmpty() && focus->parentWidget())
            focus = focus->parentWidget();
        order.push_back(focus->objectName().toStdString());
        // The key goes to the widget that really has the focus. The local pointer may by now have
        // been moved up to a named parent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Edit3 comes before Edit1 and Edit2. RadioButton2 is missing because Qt treats an exclusive
    // group of radio buttons as one tab stop and enters it at the checked button.
    EXPECT_EQ(order, (std::vector<std::string>{"ComboBox1", "Edit3", "Edit1", "Edit2",
                                               "RadioButton1", "DriveComboBox1", "StartButton",
                                               "Button1", "Button2", "ExitButton", "CheckBox1"}));
}

TEST_F(MainWindow, StartsWithItsInitialState)
{
    EXPECT_TRUE(Form1->Widget()->isVisible());
    EXPECT_FALSE(AboutForm->Widget()->isVisible());
    EXPECT_FALSE(ListForm->Widget()->isVisible());
    EXPECT_EQ(Application->Title(), "Scourly 1.0");
    EXPECT_EQ(ComboBox1Items(),
              (std::vector<std::string>{"chklist.ms", "file_id.diz", "*.old", "*.umb", "*.log",
                                        "*.bak", "*.tmp", "*.txt"}));
    EXPECT_EQ(Form1->ComboBox1->Text(), "chklist.ms");
    for (TEdit* edit : {Form1->Edit1, Form1->Edit2, Form1->Edit3})
        EXPECT_EQ(edit->Text(), "");
    EXPECT_TRUE(Form1->RadioButton1->Checked());
    EXPECT_FALSE(Form1->RadioButton2->Checked());
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    EXPECT_FALSE(Form1->Showfileswhensearching1->Checked());
    EXPECT_FALSE(Form1->CancelSearch1->Enabled());
    EXPECT_FALSE(Form1->Continuesearch1->Enabled());
    EXPECT_FALSE(ListForm->Button1->Enabled()); // the main window's show disabled Clear
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), 't');
    EXPECT_EQ(SearchNo, 1);
    // The current drive's free space, which other programs may change meanwhile.
    const double freeNow = static_cast<double>(FreeKB(0));
    // The tolerance below is a share of this figure, so a zero here would reduce the next two
    // checks to exact comparisons with zero.
    EXPECT_GT(freeNow, 0);
    // The figures are kept as text and are parsed first. One percent is allowed for drift: with
    // 1,000,000 KB free, a difference of up to 10,000 KB passes.
    EXPECT_NEAR(static_cast<double>(StrToInt(DiskSizeBefore)), freeNow, freeNow / 100);
    EXPECT_NEAR(static_cast<double>(StrToInt(DiskSizeAfter)), freeNow, freeNow / 100);
    // The mode is a state of its own beside the radio buttons: at the start RadioButton1 is
    // checked while this is false.
    EXPECT_FALSE(PromptMode);
    // The first painting writes the status line.
    EXPECT_EQ(Form1->StatusBar1->SimpleText(), "Right MouseKey = QuickMenu");
    // The check before this one reads the text the status bar holds; this one reads what its label
    // really displays, which is written later, on painting.
    EXPECT_EQ(static_cast<QLabel*>(Form1->StatusBar1->Widget())->text(),
              "Right MouseKey = QuickMenu");
}

// Both kinds of state are changed first, the patterns and the options, so that the test shows what
// Reset restores as well as what it leaves alone.
TEST_F(MainWindow, ResetRestoresThePatternFieldsOnly)
{
    Form1->ComboBox1->SetText("*.bak");
    Form1->Edit1->SetText("a");
    Form1->Edit2->SetText("b");
    Form1->Edit3->SetText("c");
    Form1->CheckBox1->SetChecked(true);
    Form1->RadioButton2->SetChecked(true);
    QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
    EXPECT_EQ(Form1->ComboBox1->Text(), "chklist.ms");
    for (TEdit* edit : {Form1->Edit1, Form1->Edit2, Form1->Edit3})
        EXPECT_EQ(edit->Text(), "");
    // The list must still hold its eight patterns once. A reset that appended them again would
    // give 16.
    EXPECT_EQ(ComboBox1Items().size(), 8u);
    EXPECT_TRUE(Form1->CheckBox1->Checked());
    EXPECT_TRUE(Form1->RadioButton2->Checked());
    // The menu's Reset is the same command.
    Form1->Edit1->SetText("x");
    Form1->Reset1->Click();
    EXPECT_EQ(Form1->Edit1->Text(), "");
}

// One row of the lock table. The flag is the enabled state expected after Lock; after Unlock the
// opposite is expected, so one value describes both.
struct LockTarget {
    const char* name;
    bool (*enabled)();
    bool whenLocked;
};

// A lambda without captures converts to the plain function pointer stored in the table. It reads
// Form1 when called, so each check sees the current state.
#define ENABLED(field) [] { return Form1->field->Enabled(); }

TEST_F(MainWindow, LockAndUnlockSetTheEighteenTargets)
{
    const LockTarget targets[] = {
        {"StartButton", ENABLED(StartButton), false},
        {"Button1", ENABLED(Button1), false},
        {"ExitButton", ENABLED(ExitButton), false},
        {"Button2", ENABLED(Button2), false},
        {"ComboBox1", ENABLED(ComboBox1), false},
        {"RadioButton1", ENABLED(RadioButton1), false},
        {"RadioButton2", ENABLED(RadioButton2), false},
        {"Edit1", ENABLED(Edit1), false},
        {"Edit2", ENABLED(Edit2), false},
        {"Edit3", ENABLED(Edit3), false},
        {"DriveComboBox1", ENABLED(DriveComboBox1), false},
        {"CancelSearch1", ENABLED(CancelSearch1), true},
        {"Continuesearch1", ENABLED(Continuesearch1), true},
        {"Viewfoundlist1", ENABLED(Viewfoundlist1), false},
        {"Startsearching1", ENABLED(Startsearching1), false},
        {"Reset1", ENABLED(Reset1), false},
        {"Exit1", ENABLED(Exit1), false},
        {"CheckBox1", ENABLED(CheckBox1), false},
    };
    // These stay enabled in both states. GroupBox1 is the parent of most of the controls, and Qt
    // disables the children of a disabled widget, so disabling it would also take StatusBar1 with
    // it.
    const std::pair<const char*, bool (*)()> untouched[] = {
        {"GroupBox1", ENABLED(GroupBox1)},
        {"Label1", ENABLED(Label1)},
        {"StatusBar1", ENABLED(StatusBar1)},
        {"Showfileswhensearching1", ENABLED(Showfileswhensearching1)},
        {"About1", ENABLED(About1)},
    };
    // The cycle runs twice to show that locking again after an unlock gives the same result and
    // that nothing is left over from the first round.
    for (bool locked : {true, false, true, false}) {
        if (locked)
            Form1->Lock();
        else
            Form1->Unlock();
        for (const LockTarget& t : targets) {
            SCOPED_TRACE(std::string(t.name) + (locked ? " locked" : " unlocked"));
            // For CancelSearch1 the flag is true: enabled after Lock, disabled after Unlock. For
            // StartButton it is false, which gives the reverse.
            EXPECT_EQ(t.enabled(), locked ? t.whenLocked : !t.whenLocked);
        }
        for (auto [name, enabled] : untouched) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(enabled());
        }
    }
}

TEST_F(MainWindow, WhileLockedTheWindowTakesTheKeysAndEscapeCancels)
{
    // The focus starts on a button that Lock disables, so the check after Lock proves that the
    // window itself took the focus instead of leaving it on a dead control.
    Form1->StartButton->Widget()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Form1->StartButton->Widget());
    Form1->Lock();
    EXPECT_EQ(QApplication::focusWidget(), Form1->Widget());
    // No search is running here. The flag is set by hand to stand for one, and its clearing is the
    // sign that Escape was taken as a cancel.
    Searching = true;
    // An ordinary key reaches the same window first, to show that only a key with a meaning ends
    // the run.
    QTest::keyClick(Form1->Widget(), Qt::Key_A);
    EXPECT_TRUE(Searching);
    QTest::keyClick(Form1->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(Searching);
    Form1->Unlock();
}

TEST_F(MainWindow, EscapeTypedIntoAFieldIsNotTheWindowsKey)
{
    // The window is not locked here, so the field keeps the focus and the key is sent to it. The
    // flag set next must survive the key.
    Form1->Edit1->Widget()->setFocus();
    Searching = true;
    QTest::keyClick(Form1->Edit1->Widget(), Qt::Key_Escape);
    EXPECT_TRUE(Searching);
}

QMenu* Menu() { return Form1->PopupMenu1->Menu(); }

// Turns the menu into one string per row for comparison as a whole. A separator becomes "-". A
// disabled item gets " (greyed)" and a checked one " (checked)", in that order if both apply.
std::vector<std::string> MenuState()
{
    std::vector<std::string> state;
    for (QAction* action : Menu()->actions()) {
        if (action->isSeparator()) {
            state.push_back("-");
            continue;
        }
        std::string row = action->text().toStdString();
        if (!action->isEnabled()) row += " (greyed)";
        if (action->isChecked()) row += " (checked)";
        state.push_back(row);
    }
    return state;
}

// Hides the menu and then lets events run, so that the next right click starts with a closed menu.
void CloseMenu()
{
    Menu()->hide();
    Pump(10);
}

TEST_F(MainWindow, RightClickOpensTheMenuOverDisabledControlsToo)
{
    // The point lies in the title strip of the group box. At y = 5 it is above the children, the
    // highest of which starts at 27, and above ComboBox1, which begins at 39 - 16 = 23 in these
    // coordinates.
    QTest::mouseClick(Form1->GroupBox2->Widget(), Qt::RightButton, {}, QPoint(100, 5));
    EXPECT_TRUE(Menu()->isVisible());
    EXPECT_EQ(MenuState(),
              (std::vector<std::string>{"Start searching", "Cancel Search (greyed)",
                                        "Continue search (greyed)", "Find and promt (greyed)",
                                        "Find non-stop", "Show files when searching",
                                        "Search status", "Reset", "About / Help", "-", "Quit"}));
    CloseMenu();

    Form1->Lock();
    // Lock has disabled this button, and Qt does not give mouse events to the handlers of a
    // disabled widget, so the menu cannot depend on the button handling the click.
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::RightButton);
    EXPECT_TRUE(Menu()->isVisible());
    // Only the rows that Lock controls differ from the first list. The two mode items, the
    // show-files item and the about item keep their state during a run.
    EXPECT_EQ(MenuState(), (std::vector<std::string>{"Start searching (greyed)", "Cancel Search",
                                                     "Continue search", "Find and promt (greyed)",
                                                     "Find non-stop", "Show files when searching",
                                                     "Search status (greyed)", "Reset (greyed)",
                                                     "About / Help", "-", "Quit (greyed)"}));
    CloseMenu();
    Form1->Unlock();
    EXPECT_FALSE(Form1->CancelSearch1->Enabled());
}

TEST_F(MainWindow, TheMenuOffersTheModeTheRadioButtonsDoNotShow)
{
    // A click on a radio button changes the buttons only.
    QTest::mouseClick(Form1->RadioButton2->Widget(), Qt::LeftButton);
    EXPECT_TRUE(Form1->RadioButton2->Checked());
    EXPECT_FALSE(PromptMode);
    // The popup handler is called directly, without opening the menu. It sets which of the two
    // mode items is enabled from the radio buttons: RadioButton2 is checked, so the prompting item
    // is offered, even though PromptMode is already false.
    Form1->PopupMenu1Popup(nullptr);
    EXPECT_TRUE(Form1->Findandpromt1->Enabled());
    EXPECT_FALSE(Form1->Findnonstop1->Enabled());

    Form1->Findandpromt1->Click();
    // Unlike a click on a radio button, the menu command changes both the mode and the buttons,
    // which brings the two back into agreement.
    EXPECT_TRUE(PromptMode);
    EXPECT_TRUE(Form1->RadioButton1->Checked());
    EXPECT_FALSE(Form1->RadioButton2->Checked());
    Form1->PopupMenu1Popup(nullptr);
    EXPECT_FALSE(Form1->Findandpromt1->Enabled());
    EXPECT_TRUE(Form1->Findnonstop1->Enabled());

    // During a run the menu switches the disabled radio buttons as well.
    Form1->Lock();
    // Lock leaves the two mode items alone, so this command still works while the radio buttons
    // themselves are disabled.
    Form1->Findnonstop1->Click();
    EXPECT_FALSE(PromptMode);
    EXPECT_FALSE(Form1->RadioButton1->Checked());
    EXPECT_TRUE(Form1->RadioButton2->Checked());
    Form1->Unlock();
}

// The states of box and mark through the test are: both on after the item, box off and mark on
// after a click on the box, both on after the second click, both off after the item, both on after
// the trigger.
TEST_F(MainWindow, ShowFilesItemFlipsTheCheckBoxAndSetsItsMarkFromIt)
{
    Form1->Showfileswhensearching1->Click();
    EXPECT_TRUE(Form1->CheckBox1->Checked());
    EXPECT_TRUE(Form1->Showfileswhensearching1->Checked());
    // A click on the check box leaves the mark; the next command follows the box.
    QTest::mouseClick(Form1->CheckBox1->Widget(), Qt::LeftButton);
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    EXPECT_TRUE(Form1->Showfileswhensearching1->Checked());
    QTest::mouseClick(Form1->CheckBox1->Widget(), Qt::LeftButton);
    Form1->Showfileswhensearching1->Click();
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    EXPECT_FALSE(Form1->Showfileswhensearching1->Checked());
    // Choosing the item through the toolkit does not toggle the mark on its own.
    Form1->Showfileswhensearching1->Action()->trigger();
    EXPECT_TRUE(Form1->CheckBox1->Checked());
    EXPECT_TRUE(Form1->Showfileswhensearching1->Action()->isChecked());
}

TEST_F(MainWindow, APickedPatternStaysInTheField)
{
    auto* combo = static_cast<QComboBox*>(Form1->ComboBox1->Widget());
    combo->setFocus();
    // Down picks the next item of the list, as a click in the open list does.
    QTest::keyClick(combo, Qt::Key_Down);
    // The field starts on the first item, chklist.ms, so one Down gives the second item and
    // another gives the third.
    EXPECT_EQ(Form1->ComboBox1->Text(), "file_id.diz");
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(Form1->ComboBox1->Text(), "*.old");
    // Typed text raises no pick and stays as typed.
    combo->lineEdit()->selectAll();
    // The trailing space sets the typed text apart from the list entry "*.tmp". If Return picked
    // the matching entry or trimmed the text, the final comparison would fail.
    QTest::keyClicks(combo->lineEdit(), "*.tmp ");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Form1->ComboBox1->Text(), "*.tmp ");
}

TEST_F(MainWindow, TextsAreShownPlainAndReadBackAsTheirBytes)
{
    // The name holds what a label could mangle: markup, a control character, and the byte 0xFE,
    // which can never occur in valid UTF-8.
    const AnsiString name = "T:\\<b>x</b>\x01\xfe.tmp";
    Form1->SetStatusText(name);
    Pump(40);
    auto* label = static_cast<QLabel*>(Form1->StatusBar1->Widget());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The tags appear literally, the control character as its visible symbol U+2401, and the
    // undecodable byte as the replacement character U+FFFD.
    EXPECT_EQ(label->text(), QString::fromUtf8("T:\\<b>x</b>\u2401\uFFFD.tmp"));
    Form1->Edit1->SetText("\xfe*.tmp");
    // The original byte must come back. Simply encoding the displayed replacement character would
    // return three bytes, EF BF BD, in place of the single FE.
    EXPECT_EQ(Form1->Edit1->Text(), "\xfe*.tmp");
}

TEST_F(MainWindow, TheNewestStatusTextIsPaintedSoonAfterManyChanges)
{
    // The texts change faster than they need to be shown. Only the last one, with i = 999, is
    // checked, so the label may skip any of those before it.
    for (int i = 0; i < 1000; ++i) {
        Form1->SetStatusText("T:\\DIR" + IntToStr(i) + "\\*.*");
        Form1->UpdateStatus();
    }
    Pump(40);
    EXPECT_EQ(static_cast<QLabel*>(Form1->StatusBar1->Widget())->text(), "T:\\DIR999\\*.*");
}

TEST_F(MainWindow, TheStatusLineIsPaintedOnlyWhenWhatItShowsChanges)
{
    QLabel* label = static_cast<QLabel*>(Form1->StatusBar1->Widget());
    int paints = 0;
    PaintCounter counter(label, paints);
    Form1->SetStatusText("T:\\A\\*.*");
    Form1->UpdateStatus();
    Pump(40);
    // Sets the baseline: the label must already show this text, or the repeats below would count
    // as real changes.
    ASSERT_EQ(label->text(), "T:\\A\\*.*");
    const int painted = paints;
    // Proves that the counter sees paint events at all. Without this, the equality at the end
    // could hold with both counts at zero.
    EXPECT_GT(painted, 0);
    // The same text again, or another one taken back before it was painted, shows nothing new.
    for (int i = 0; i < 100; ++i) {
        Form1->SetStatusText("T:\\A\\*.*");
        Form1->UpdateStatus();
    }
    Pump(40);
    Form1->SetStatusText("T:\\B\\*.*");
    // No events run between the two calls, so the text in between never has a chance to be
    // painted.
    Form1->SetStatusText("T:\\A\\*.*");
    Pump(40);
    Form1->UpdateStatus();
    // The count is compared with the baseline, so even a single repaint of unchanged text fails
    // the test.
    EXPECT_EQ(paints, painted);
    EXPECT_EQ(label->text(), "T:\\A\\*.*");
}

TEST_F(MainWindow, StatusAndAboutCommandsShowTheirWindows)
{
    QTest::mouseClick(Form1->Button2->Widget(), Qt::LeftButton);
    EXPECT_TRUE(ListForm->Widget()->isVisible());
    // The answer is queued before the key is sent, because a modal dialog would hold up the key
    // call until something closed it.
    ModalAnswerer answerer; // the about window may ask for its file
    answerer.Then(ModalAnswerer::Escape());
    QTest::keyClick(Form1->Widget(), Qt::Key_F1);
    EXPECT_TRUE(AboutForm->Widget()->isVisible());
    EXPECT_EQ(AboutForm->Widget()->windowTitle(), "About Scourly Version 1.0");
}

// What a file manager sends: a list of file:// addresses.
bool DropOnMainWindow(const std::string& hostPath)
{
    // Drag events keep only a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(hostPath))});
    QWidget* window = Form1->Widget();
    const QPoint at = window->rect().center();
    // An enter event comes before the drop, as in a real drag. If the window refuses it, no drop
    // is sent and the result is false.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is handled before this call returns, so whether it was accepted can be read
    // straight away.
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

TEST_F(MainWindow, AFolderDroppedOnTheWindowBecomesADriveAndIsSelected)
{
    // Zero gives a folder without a drive letter: the list still holds one drive after this.
    FixtureTree folder{0};
    folder.File("x.tmp");
    const std::string before = Form1->DriveComboBox1->Text();
    // A file is no drive.
    EXPECT_FALSE(DropOnMainWindow(folder.Host("x.tmp")));
    EXPECT_EQ(Form1->DriveComboBox1->Items()->Count(), 1);
    EXPECT_EQ(Form1->DriveComboBox1->Text(), before);

    EXPECT_TRUE(DropOnMainWindow(folder.Root()));
    ASSERT_EQ(Form1->DriveComboBox1->Items()->Count(), 2);
    // The new drive gets u, the letter after the existing t, and is selected at once.
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), 'u');
    EXPECT_EQ(Form1->DriveComboBox1->Text(), "u: " + folder.Root());
    // The pointer is dereferenced on the next line, so the test must stop here if the drive was
    // not found.
    ASSERT_NE(FindDrive('u'), nullptr);
    EXPECT_EQ(FindDrive('u')->Root, folder.Root());
    // The same folder again is the drive it already is.
    Form1->DriveComboBox1->SetDrive('t');
    // Drive t was selected just before, so ending on u proves that the drop selects a known drive
    // too. The added slash must not make the same folder count as a second one: the list stays at
    // 2.
    EXPECT_TRUE(DropOnMainWindow(folder.Root() + "/"));
    EXPECT_EQ(Form1->DriveComboBox1->Items()->Count(), 2);
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), 'u');

    // While a run holds the drive list, a drop changes no drive.
    FixtureTree other{0};
    Form1->Lock();
    EXPECT_FALSE(DropOnMainWindow(other.Root()));
    Form1->Unlock();
    EXPECT_EQ(Form1->DriveComboBox1->Items()->Count(), 2);
}

// This test uses no fixture, because it has to look at the windows between their creation and
// their first showing.
TEST(StartUp, TheWindowsComeInOrderAndOnlyTheMainOneShowsCentred)
{
    FixtureTree drive{'t'};
    // The checks on creation mean something only if no earlier test left windows behind. The
    // clearing of the pointers at the end keeps the same condition for later tests.
    ASSERT_EQ(AboutForm, nullptr);
    ASSERT_EQ(ListForm, nullptr);
    // The main window is created first: its creation needs nothing of the two that follow it.
    CreateWindows();
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Form1->ComboBox1->Text(), "chklist.ms");
    EXPECT_EQ(SearchNo, 1);
    EXPECT_TRUE(ListForm->Button1->Enabled()); // as created, until the main window shows
    for (TForm* form : {static_cast<TForm*>(Form1), static_cast<TForm*>(AboutForm),
                        static_cast<TForm*>(ListForm)})
        EXPECT_FALSE(form->Widget()->isVisible());

    Application->MainForm()->Show(); // as the event loop's start shows it
    EXPECT_FALSE(ListForm->Button1->Enabled());
    EXPECT_TRUE(Form1->Widget()->isVisible());
    EXPECT_FALSE(AboutForm->Widget()->isVisible());
    EXPECT_FALSE(ListForm->Widget()->isVisible());
    // The available area leaves out space reserved by panels or task bars, so the window is
    // centred in what remains, not in the full screen.
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Within the few pixels of a frame that the platform may add around the window.
    const QPoint off = Form1->Widget()->geometry().center() - centre;
    EXPECT_LE(std::abs(off.x()), 3);
    EXPECT_LE(std::abs(off.y()), 3);

    Application->FreeForms();
    // The pointers would otherwise go on referring to forms that have been freed.
    Form1 = nullptr;
    AboutForm = nullptr;
    ListForm = nullptr;
}

TEST(StartUp, TheStartFiguresAreTheCurrentDrivesFreeSpace)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree drive{'t'};
    FixtureTree here{0};
    const ScopedMount volume("tmpfs", here.Root(), "size=8m");
    const ScopedCwd cwd(here.Root());
    SearchDrive = 0; // as at start-up, before any run
    {
        ProgramWindows windows;
        EXPECT_EQ(DiskSizeBefore, "8192");
        EXPECT_EQ(DiskSizeAfter, "8192");
    }
}

} // namespace
