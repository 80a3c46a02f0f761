// The message boxes and questions, answered the ways a user answers them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "application.h"
#include "dialogs.h"
#include "display.h"
#include "modal.h"

namespace {

// One row of the answer table. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct AnswerCase {
    const char* name;
    TMsgDlgButtons buttons;
    ModalAnswerer::Answer answer;
    int expected;
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, GivesTheAnswerOfTheKeyOrButton)
{
    const AnswerCase& c = GetParam();
    ModalAnswerer answerer;
    // Laid ready before the box opens, because MessageDlg does not return until the box has been
    // answered.
    answerer.Then(c.answer);
    EXPECT_EQ(MessageDlg("Delete: T:\\A.TMP", mtConfirmation, c.buttons, 0), c.expected);
    // One box for one call: a key that answered it must not have opened another.
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Unexpected(), 0);
}

const TMsgDlgButtons kYesNo{mbYes, mbNo};
const TMsgDlgButtons kFound{mbYes, mbNo, mbCancel, mbAll};

// The rows hold the rules for the keys. Enter gives the first button, Yes. Escape gives Cancel
// where there is such a button and No in a box with only Yes and No, while closing the window
// gives mrCancel in both. Tab goes in the order Yes, No, Cancel, All, so two Tabs reach Cancel,
// and Backtab goes round from Yes to All. The function at the end takes each test's name from its
// row.
INSTANTIATE_TEST_SUITE_P(
    Boxes, AnswerTable,
    ::testing::Values(
        AnswerCase{"YesNoEnter", kYesNo, ModalAnswerer::Enter(), mrYes},
        AnswerCase{"YesNoEscape", kYesNo, ModalAnswerer::Escape(), mrNo},
        AnswerCase{"YesNoClose", kYesNo, ModalAnswerer::Close(), mrCancel},
        AnswerCase{"YesNoNo", kYesNo, ModalAnswerer::Press("&No"), mrNo},
        AnswerCase{"FoundEnter", kFound, ModalAnswerer::Enter(), mrYes},
        AnswerCase{"FoundEscape", kFound, ModalAnswerer::Escape(), mrCancel},
        AnswerCase{"FoundClose", kFound, ModalAnswerer::Close(), mrCancel},
        AnswerCase{"FoundAll", kFound, ModalAnswerer::Press("&All"), mrAll},
        AnswerCase{"FoundCancel", kFound, ModalAnswerer::Press("Cancel"), mrCancel},
        AnswerCase{"FoundNo", kFound, ModalAnswerer::Press("&No"), mrNo},
        // The access letters, bare as well as with Alt, as the platform's boxes.
        AnswerCase{"YesNoY", kYesNo, ModalAnswerer::Keys({Qt::Key_Y}), mrYes},
        AnswerCase{"YesNoN", kYesNo, ModalAnswerer::Keys({Qt::Key_N}), mrNo},
        AnswerCase{"YesNoAltN", kYesNo, ModalAnswerer::Keys({Qt::ALT | Qt::Key_N}), mrNo},
        AnswerCase{"FoundY", kFound, ModalAnswerer::Keys({Qt::Key_Y}), mrYes},
        AnswerCase{"FoundN", kFound, ModalAnswerer::Keys({Qt::Key_N}), mrNo},
        AnswerCase{"FoundA", kFound, ModalAnswerer::Keys({Qt::Key_A}), mrAll},
        AnswerCase{"FoundShiftA", kFound, ModalAnswerer::Keys({Qt::SHIFT | Qt::Key_A}), mrAll},
        AnswerCase{"FoundAltA", kFound, ModalAnswerer::Keys({Qt::ALT | Qt::Key_A}), mrAll},
        // Enter presses the focused button, Space too.
        AnswerCase{"YesNoTabEnter", kYesNo, ModalAnswerer::Keys({Qt::Key_Tab, Qt::Key_Return}),
                   mrNo},
        AnswerCase{"FoundTabTabEnter", kFound,
                   ModalAnswerer::Keys({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Enter}), mrCancel},
        AnswerCase{"FoundBackTabEnter", kFound,
                   ModalAnswerer::Keys({Qt::Key_Backtab, Qt::Key_Return}), mrAll},
        AnswerCase{"FoundTabSpace", kFound, ModalAnswerer::Keys({Qt::Key_Tab, Qt::Key_Space}),
                   mrNo},
        // A letter that is no button's answers nothing; Escape then does.
        AnswerCase{"FoundXThenEscape", kFound, ModalAnswerer::Keys({Qt::Key_X, Qt::Key_Escape}),
                   mrCancel}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(MessageBoxes, ConfirmationShowsItsCaptionTextAndButtonsInOrder)
{
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    // The buttons are given in reverse here, because their order in the box must not depend on the
    // order in which the caller names them.
    MessageDlg("Quit Scourly?", mtConfirmation, {mbAll, mbCancel, mbNo, mbYes}, 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const SeenBox& box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.text, "Quit Scourly?");
    // The & marks the access letter. Cancel has none and answers to Escape instead.
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"&Yes", "&No", "Cancel", "&All"}));
}

TEST(MessageBoxes, ShowMessageIsCaptionedWithTheTitleOfThatMoment)
{
    ModalAnswerer answerer;
    // The answers are used up in this order: Enter for the first box, Escape for the second. A box
    // with only OK has to close on both.
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Escape());
    Application->SetTitle("Scourly 1.0");
    ShowMessage("first");
    Application->SetTitle("Scourly (Done)");
    ShowMessage("second");
    ASSERT_EQ(answerer.Seen().size(), 2u);
    // Both captions are read after the title has changed, so the first one shows that it was taken
    // when its box opened.
    EXPECT_EQ(answerer.Seen()[0].caption, "Scourly 1.0");
    EXPECT_EQ(answerer.Seen()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(answerer.Seen()[1].caption, "Scourly (Done)");
    EXPECT_EQ(answerer.Seen()[1].text, "second");
}

TEST(MessageBoxes, TextIsShownPlainAndInDisplayForm)
{
    ModalAnswerer answerer;
    QString shown;
    // Starts with a value other than the expected one, so the check fails if no label named
    // Message is found.
    Qt::TextFormat format = Qt::AutoText;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        for (auto* label : box->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("Message")) {
                shown = label->text();
                format = label->textFormat();
            }
        }
        box->close();
    }));
    // The tag must stay visible as text, the newline is shown as U+240A so that a file name cannot
    // start a new line, and the byte ff, which is no valid UTF-8, becomes U+FFFD.
    ShowMessage("Delete: T:\\<b>x</b>\n\xff.tmp");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, QString::fromUtf8("Delete: T:\\<b>x</b>\u240A\uFFFD.tmp"));
}

// A screen reader reads a box's labels of three words and more only: what the box says must
// reach it whatever its length, and shown as the box shows it.
TEST(MessageBoxes, EveryBoxIsDescribedByItsWholeText)
{
    // Some texts have fewer than three words, which a screen reader would pass over as labels. The
    // last one has a control and an invalid byte, whose display form must reach the description
    // too.
    const char* const texts[] = {"Delete: T:\\a.bak", "Deletet", "Quit Scourly?",
                                 "T:\\ro.bak is ReadOnly, delete anyway?", "Ab\x01\xff"};
    ModalAnswerer answerer;
    std::vector<std::string> described;
    int labelsOfTheBox = 0;
    // Answers every box of this test: it notes the description, counts the labels that name the
    // box and closes it.
    auto describe = [&](QWidget* box) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        // A box without an interface gives an empty text, which then differs from the expected one
        // instead of crashing the test.
        described.push_back(iface ? iface->text(QAccessible::Description).toStdString() : "");
        // Its text is the label of the box, which a screen reader then reads only once.
        auto* message = box->findChild<QLabel*>(QStringLiteral("Message"));
        // Asks the message label what it is a label for. The comparison adds 1 where that is the
        // box itself and 0 for anything else.
        for (const auto& [other, relation] :
             QAccessible::queryAccessibleInterface(message)->relations(QAccessible::Labelled))
            labelsOfTheBox += other->object() == box;
        box->close();
    };
    std::vector<std::string> expected;
    for (const char* text : texts) {
        // Two answers, since each text is shown twice: once as a question and once as a message.
        answerer.Then(ModalAnswerer::Custom(describe)).Then(ModalAnswerer::Custom(describe));
        MessageDlg(text, mtConfirmation, {mbYes, mbNo}, 0);
        ShowMessage(text);
        // This is the text of the second box, and it stands for both, so the question must have
        // been described in the same form.
        const std::string shown = answerer.Seen().back().text;
        expected.insert(expected.end(), {shown, shown});
    }
    EXPECT_EQ(described, expected);
    // Five texts in two boxes each, with the label naming its box once every time.
    EXPECT_EQ(labelsOfTheBox, 10);
    // Index 8 is the first entry of the fifth text, as each text adds two. This pins the display
    // form itself, which the comparison above takes from the boxes.
    EXPECT_EQ(expected[8], "Ab\u2401\uFFFD");
}

// The pictures a box shows beside its text.
int Pictures(QWidget* box)
{
    // A label that holds only text has a null pixmap and is not counted.
    int pictures = 0;
    for (auto* label : box->findChildren<QLabel*>())
        if (!label->pixmap().isNull()) ++pictures;
    return pictures;
}

TEST(MessageBoxes, OnlyQuestionsAndErrorsCarryAPicture)
{
    ModalAnswerer answerer;
    std::vector<int> pictures;
    auto count = [&](QWidget* box) {
        pictures.push_back(Pictures(box));
        box->close();
    };
    answerer.Then(ModalAnswerer::Custom(count))
        .Then(ModalAnswerer::Custom(count))
        .Then(ModalAnswerer::Custom(count));
    ShowMessage("No file selectet");
    MessageDlg("Quit Scourly?", mtConfirmation, {mbYes, mbNo}, 0);
    // The exception is thrown inside Dispatch, which turns it into an error box; that is the third
    // box counted.
    Application->Dispatch([] { throw Exception("Cannot open file x"); });
    EXPECT_EQ(pictures, (std::vector<int>{0, 1, 1}));
}

// What a title bar needs beyond the window's text: a larger bold font, the window's icon and
// three title buttons.
int TitleBarNeeds(QWidget* box)
{
    // The box's font is made bold and half as large again: 12 pixels become 18. To the caption's
    // width in that font come four squares of 24 pixels, 96 in all, for the icon and the buttons.
    QFont title = box->font();
    title.setBold(true);
    title.setPixelSize(title.pixelSize() * 3 / 2);
    return QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 4 * 24;
}

TEST(MessageBoxes, AShortBoxIsAsWideAsItsCaptionNeeds)
{
    ModalAnswerer answerer;
    // Collected while the boxes are open and compared afterwards, when both are closed.
    std::vector<std::pair<int, int>> widths; // (box, needed)
    auto measure = [&](QWidget* box) {
        widths.emplace_back(box->frameGeometry().width(), TitleBarNeeds(box));
        box->close();
    };
    answerer.Then(ModalAnswerer::Custom(measure)).Then(ModalAnswerer::Custom(measure));
    Application->SetTitle("Scourly 1.0");
    // With a text of one letter the width can only come from the caption. The second, longer title
    // shows that the width follows it and is not just a fixed minimum.
    ShowMessage("x");
    Application->SetTitle("Scourly (Searching) and a longer title than most");
    ShowMessage("x");
    ASSERT_EQ(widths.size(), 2u);
    for (auto [width, needed] : widths)
        EXPECT_GE(width, needed);
}

// The path of a file levels folders of 255-byte names deep.
AnsiString DeepPath(int levels)
{
    // Each level adds 256 bytes with its backslash, so 1000 levels give a path of 256011 bytes.
    // The letters go from a to z and start again, which makes a missing or repeated part show up
    // in a comparison.
    AnsiString path = "T:";
    for (int i = 0; i < levels; ++i)
        path += "\\" + AnsiString(255, static_cast<char>('a' + i % 26));
    return path + "\\deep.tmp";
}

// Where a box and its buttons are on the screen it is on, and what its text shows and says.
struct Placement {
    QRect screen, box;
    std::vector<std::pair<std::string, QRect>> buttons; // caption, where it is on the screen
    QString shown, spoken;
    bool endShown = false; // the last line of the text can be brought into view
};

Placement Place(QWidget* box)
{
    Placement p;
    p.screen = box->screen()->availableGeometry();
    p.box = box->frameGeometry();
    // The positions are turned into screen coordinates, so that they can be compared with the
    // screen's area directly.
    for (auto* button : box->findChildren<QPushButton*>())
        p.buttons.emplace_back(button->text().toStdString(),
                               QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    QLabel* text = nullptr;
    for (auto* label : box->findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("Message")) text = label;
    // Without the label, shown and spoken stay empty and endShown stays false, so the caller's
    // checks fail.
    if (!text) return p;
    p.shown = text->text();
    p.spoken = QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name);
    // The keys that scroll a text reach the box past the focused button.
    QTest::keyClick(box->focusWidget(), Qt::Key_End);
    // The visible region is in the label's own coordinates and leaves out what the scrolled area
    // cuts off. For a label 900 pixels high its bottom must be 899; a smaller number means that
    // the last rows cannot be seen.
    const QRect seen = text->visibleRegion().boundingRect();
    p.endShown = !seen.isEmpty() && seen.bottom() == text->height() - 1;
    return p;
}

TEST(MessageBoxes, ALongTextScrollsInsideABoxThatStaysOnTheScreen)
{
    struct Case {
        const char* what;
        // Opens the box when called. The functions refer to the long paths by reference, so those
        // have to live as long as the table.
        std::function<void()> show;
        AnsiString text;
        std::vector<std::string> buttons;
    };
    // The longer path has 256011 bytes and the shorter one 25611, both far more than fits on a
    // screen at once.
    const AnsiString deep = DeepPath(1000), less = DeepPath(100);
    const std::vector<Case> cases{
        {"found file, 1000 levels",
         [&] {
             MessageDlg("Delete: " + deep, mtConfirmation, {mbYes, mbNo, mbCancel, mbAll}, 0);
         },
         "Delete: " + deep,
         {"&Yes", "&No", "Cancel", "&All"}},
        {"read-only file, 100 levels",
         [&] {
             MessageDlg(less + " is ReadOnly, delete anyway?", mtConfirmation, {mbYes, mbNo}, 0);
         },
         less + " is ReadOnly, delete anyway?",
         {"&Yes", "&No"}},
        {"message, 1000 levels", [&] { ShowMessage(deep); }, deep, {"OK"}},
        {"error, 100 levels", [&] { MessageDlg(less, mtError, {mbOK}, 0); }, less, {"OK"}},
        {"short", [] { ShowMessage("No file selectet"); }, "No file selectet", {"OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalAnswerer answerer;
        Placement p;
        // The box is measured and then closed from inside, while show() is still waiting for it.
        answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
            p = Place(box);
            box->close();
        }));
        c.show();
        ASSERT_EQ(answerer.Seen().size(), 1u);
        // The frame has to be on the screen as well as the contents, or the title bar could be out
        // of reach.
        EXPECT_TRUE(p.screen.contains(p.box)) << p.box.y() << " " << p.box.height();
        std::vector<std::string> captions;
        for (const auto& [caption, at] : p.buttons) {
            captions.push_back(caption);
            // A button below the screen's edge could not be pressed with the mouse, however well
            // the keys work.
            EXPECT_TRUE(p.screen.contains(at)) << caption << " at y = " << at.y();
        }
        EXPECT_EQ(captions, c.buttons);
        // Shown and read aloud exactly, every character of it.
        EXPECT_TRUE(p.shown == QString::fromStdString(c.text));
        // What is read aloud is the whole text, not just the part scrolled into view.
        EXPECT_TRUE(p.spoken == QString::fromStdString(c.text));
        EXPECT_TRUE(p.endShown);
    }
}

// Like AnswerCase but without the buttons, as every row uses the box with four of them.
struct LongAnswerCase {
    const char* name;
    ModalAnswerer::Answer answer;
    int expected;
};

class LongAnswerTable : public ::testing::TestWithParam<LongAnswerCase> {};

// The keys answer a box whose text scrolls as they answer any other.
TEST_P(LongAnswerTable, GivesTheAnswerOfTheKey)
{
    ModalAnswerer answerer;
    // The path of 100 levels makes the text scroll, and the scrolling area must not take the focus
    // or the keys away from the buttons.
    answerer.Then(GetParam().answer);
    EXPECT_EQ(MessageDlg("Delete: " + DeepPath(100), mtConfirmation, kFound, 0),
              GetParam().expected);
    ASSERT_EQ(answerer.Seen().size(), 1u);
}

// In the last row five scrolling keys come before N. If one of them closed the box or moved the
// focus in a way that blocked the letter, the result would not be mrNo.
INSTANTIATE_TEST_SUITE_P(
    Boxes, LongAnswerTable,
    ::testing::Values(
        LongAnswerCase{"Enter", ModalAnswerer::Enter(), mrYes},
        LongAnswerCase{"Escape", ModalAnswerer::Escape(), mrCancel},
        LongAnswerCase{"Y", ModalAnswerer::Keys({Qt::Key_Y}), mrYes},
        LongAnswerCase{"N", ModalAnswerer::Keys({Qt::Key_N}), mrNo},
        LongAnswerCase{"A", ModalAnswerer::Keys({Qt::Key_A}), mrAll},
        LongAnswerCase{"TabEnter", ModalAnswerer::Keys({Qt::Key_Tab, Qt::Key_Return}), mrNo},
        LongAnswerCase{"BackTabEnter", ModalAnswerer::Keys({Qt::Key_Backtab, Qt::Key_Return}),
                       mrAll},
        // Keys that scroll the text answer nothing.
        LongAnswerCase{"ScrollThenN",
                       ModalAnswerer::Keys({Qt::Key_PageDown, Qt::Key_Down, Qt::Key_End,
                                            Qt::Key_PageUp, Qt::Key_Home, Qt::Key_N}),
                       mrNo}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ErrorBox, AnErrorThatEscapesAHandlerIsShownAndTheLoopGoesOn)
{
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    Application->SetTitle("Scourly (Searching)");
    bool after = false;
    // Dispatch returns only after the box is closed and lets nothing through, so the next call can
    // still run its function.
    Application->Dispatch([] { throw EConvertError("'x' is not a valid integer value"); });
    Application->Dispatch([&] { after = true; });
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Scourly (Searching)");
    // The box adds a full stop to the exception's own text.
    EXPECT_EQ(answerer.Seen()[0].text, "'x' is not a valid integer value.");
    EXPECT_TRUE(after);
}

TEST(ErrorBox, AnErrorDuringStartUpGivesExitCodeOne)
{
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    // The return type is written out because the function only throws, and it would otherwise be
    // taken to return nothing. The error is shown in a box first, then turned into the exit code
    // 1.
    EXPECT_EQ(Application->RunProgram([]() -> int { throw Exception("Cannot create window"); }), 1);
    // Without an error the function's own result is passed on, and no second box may open; the
    // count below checks that.
    EXPECT_EQ(Application->RunProgram([] { return 0; }), 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "Cannot create window.");
}

} // namespace
