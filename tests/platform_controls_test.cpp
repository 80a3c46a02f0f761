// How the controls show what they hold: long texts stay readable, frames keep clear of fields.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

#include <sys/stat.h>

#include "application.h"
#include "dialogs.h"
#include "display.h"
#include "extctrls.h"
#include "filectrl.h"
#include "fixture.h"
#include "forms.h"
#include "menus.h"
#include "modal.h"
#include "stdctrls.h"
#include "testwindows.h"

namespace {

// The window of the list and group box tests. Box covers the rows 10 to 69 and List 80 to 179, so
// neither hides the other when it is painted or grabbed.
class Window : public TForm {
public:
    Window() : TForm("Window")
    {
        SetClientSize(300, 200);
        SetBorder(bsSingle, biSystemMenu);
        Box = Create<TGroupBox>({.Name = "Box",
                                 .Left = 10,
                                 .Top = 10,
                                 .Width = 280,
                                 .Height = 60,
                                 .Caption = " Search options ",
                                 .TabOrder = 0});
        List = Create<TListBox>(
            {.Name = "List", .Left = 10, .Top = 80, .Width = 280, .Height = 100, .TabOrder = 1});
    }
    TGroupBox* Box;
    TListBox* List;
};

// The drive list as the main window places it.
class DriveWindow : public TForm {
public:
    DriveWindow() : TForm("DriveWindow")
    {
        // The client area leaves the combo box at 121 pixels, too narrow for a long mount point;
        // the ellipsis test needs that.
        SetClientSize(200, 60);
        SetBorder(bsSingle, biSystemMenu);
        Drives = Create<TDriveComboBox>({.Name = "Drives",
                                         .Left = 40,
                                         .Top = 20,
                                         .Width = 121,
                                         .Height = 19,
                                         .Hint = "Chose drive",
                                         .TabOrder = 0});
    }
    TDriveComboBox* Drives;
};

// The text a tooltip shows: the toolkit takes a text that looks like markup for markup.
QString TipShown(const QString& tip)
{
    // Plain text goes back unchanged. Markup is laid out and read back as plain text, so a tip
    // that was escaped compares equal to what the user reads, and a tip that was not escaped loses
    // its tags here.
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(DriveList, MarkupInAMountPointOrALabelIsShownAsItIs)
{
    // The tags would vanish, the two spaces become one and &amp; turn into & if the root were
    // taken for markup, so a missing escape of any of the three shows up as a difference.
    const AnsiString root = "/media/<font size=7 color=red>BIG</font>  &amp;";
    SetDrives({{'c', "/", ""}, {'f', root, "<b>label</b>"}});
    DriveWindow window;
    window.Drives->SetDrive('f');
    window.Show();
    auto* combo = static_cast<QComboBox*>(window.Drives->Widget());
    Pump(30);
    const QString whole = QString::fromStdString("f: " + root + " [<b>label</b>]");
    // Drive f is the second entry of the table, hence item 1.
    EXPECT_EQ(combo->itemText(1), whole);
    EXPECT_EQ(TipShown(combo->itemData(1, Qt::ToolTipRole).toString()), whole);
    // A help event sent by hand takes the place of a resting mouse. sendEvent returns only after
    // the combo box has handled it, so the tooltip's text can be read on the next line.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 5), combo->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(combo, &help);
    EXPECT_EQ(TipShown(QToolTip::text()), "Chose drive\n" + whole);
    // The tooltip belongs to the whole application, not to this window, so it is taken down before
    // the test ends.
    QToolTip::hideText();
    ResetDrives();
}

// Which folder a drive is is told by the end of its path: the box keeps the letter and the end,
// and leaves out what lies between them.
TEST(DriveList, ALongMountPointKeepsItsLetterAndItsEndAndIsWholeInTheOpenList)
{
    const AnsiString longRoot = "/home/me/Pictures/holidays-2019";
    SetDrives({{'c', "/", ""}, {'f', longRoot, ""}});
    DriveWindow window;
    window.Drives->SetDrive('f');
    window.Show();
    auto* combo = static_cast<QComboBox*>(window.Drives->Widget());
    combo->clearFocus();
    Pump(30);
    const QString full = QString::fromStdString("f: " + longRoot);
    EXPECT_EQ(window.Drives->Text(), "f: " + longRoot);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(combo)->text(QAccessible::Value), full);

    // The closed box looks as a box that holds the letter, an ellipsis and the longest end of
    // the path that fits in its field.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    ASSERT_GT(combo->fontMetrics().horizontalAdvance(full), field.width() - 2);
    const QString root = QString::fromStdString(longRoot);
    QString shortened;
    for (qsizetype kept = root.size() - 1; kept > 0 && shortened.isEmpty(); --kept) {
        const QString candidate = "f: " + QString(QChar(0x2026)) + root.right(kept);
        if (combo->fontMetrics().horizontalAdvance(candidate) <= field.width() - 2)
            shortened = candidate;
    }
    ASSERT_TRUE(shortened.endsWith("-2019")) << shortened.toStdString();
    QComboBox expected(window.Widget());
    expected.addItem(shortened);
    expected.setGeometry(combo->geometry());
    expected.show();
    Pump(10);
    EXPECT_EQ(combo->grab().toImage(), expected.grab().toImage()) << shortened.toStdString();

    // The open list and the tooltip of each of its items show the whole text.
    EXPECT_EQ(TipShown(combo->itemData(1, Qt::ToolTipRole).toString()), full);
    EXPECT_EQ(combo->itemText(1), full);
    EXPECT_EQ(combo->toolTip(), "Chose drive");

    // The closed box's tooltip adds the whole text to the hint while the box shortens it.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 5), combo->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(combo, &help);
    EXPECT_EQ(TipShown(QToolTip::text()), "Chose drive\n" + full);
    QToolTip::hideText();
    window.Drives->SetDrive('c');
    QApplication::sendEvent(combo, &help);
    EXPECT_EQ(QToolTip::text(), "Chose drive");
    QToolTip::hideText();
    ResetDrives();
}

TEST(ListBox, ScrollsSidewaysToTheEndOfItsWidestLine)
{
    Window window;
    window.Show();
    auto* view = static_cast<QListView*>(window.List->Widget());
    window.List->Items()->Add("Search 1. [ *.TMP, , ,  ]");
    // The line has 108 characters: 3 for the drive, 40, a backslash, 60 and 4 for the ending.
    const AnsiString longLine = "T:\\" + AnsiString(40, 'D') + "\\" + AnsiString(60, 'w') + ".tmp";
    window.List->Items()->Add(longLine);
    window.List->Items()->Add("T:\\A.TMP");
    Pump(30);
    const int needed = view->fontMetrics().horizontalAdvance(QString::fromStdString(longLine));
    QScrollBar* bar = view->horizontalScrollBar();
    // The furthest pixel that can be seen is the bar's maximum plus the visible width: a maximum
    // of 500 with a viewport of 278 reaches 778. The line's end can be read only if that is at
    // least the line's width.
    EXPECT_GE(bar->maximum() + view->viewport()->width(), needed);

    // A line that grows in place, as a deleted file's line does, widens the list too.
    window.List->Items()->Put(1, "(Deletet) " + longLine);
    Pump(30);
    EXPECT_GE(
        bar->maximum() + view->viewport()->width(),
        view->fontMetrics().horizontalAdvance(QString::fromStdString("(Deletet) " + longLine)));

    // The width has to shrink again as well. If the widest line were remembered after Clear, the
    // bar would keep a range for a line that is gone.
    window.List->Items()->Clear();
    window.List->Items()->Add("T:\\A.TMP");
    Pump(30);
    EXPECT_EQ(bar->maximum(), 0);
}

TEST(ListBox, ALineShowsMarksThatHideOrReorderAsReplacementAndKeepsItsBytes)
{
    Window window;
    window.Show();
    // The two marks are U+061C and U+200B. The literal is split after \x9c because a hex escape
    // takes in every hex digit that follows, and the 2023 would become part of it.
    const AnsiString line = "T:\\report \xd8\x9c"
                            "2023-2024.tmp zw\xe2\x80\x8bsp";
    window.List->Items()->Add(line);
    // The lines keep the original bytes, since they are also the names of files; only what the
    // model hands out is changed.
    EXPECT_EQ(window.List->Items()->Get(0), line);
    auto* view = static_cast<QListView*>(window.List->Widget());
    const QModelIndex row = view->model()->index(0, 0);
    for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)})
        EXPECT_EQ(row.data(role).toString().toStdString(),
                  std::string("T:\\report \uFFFD2023-2024.tmp zw\uFFFDsp"));
}

// What the view shows: every row's text, in order.
std::vector<std::string> ViewRows(QListView* view)
{
    // Reads through the view's model, so it tells what the view has been given so far. During an
    // update that can be less than ItemLines returns.
    std::vector<std::string> rows;
    for (int i = 0; i < view->model()->rowCount(); ++i)
        rows.push_back(view->model()->index(i, 0).data().toString().toStdString());
    return rows;
}

std::vector<std::string> ItemLines(TStrings* items)
{
    // Reads the lines themselves through Count and Get, whether or not the view has them yet.
    std::vector<std::string> lines;
    for (int i = 0; i < items->Count(); ++i)
        lines.push_back(items->Get(i));
    return lines;
}

// A line's tag is its owner's record of what the line stands for: it may never end up on
// another line.
TEST(ListBox, ATagStaysWithItsLineAndGoesWithIt)
{
    Window window;
    TStrings* items = window.List->Items();
    const auto tags = [&] {
        std::vector<std::pair<std::string, std::uint32_t>> seen;
        for (int i = 0; i < items->Count(); ++i)
            seen.emplace_back(items->Get(i), items->Tag(i));
        return seen;
    };
    using Tags = std::vector<std::pair<std::string, std::uint32_t>>;
    items->Add("a");
    items->Add("b");
    EXPECT_EQ(tags(), (Tags{{"a", 0}, {"b", 0}}));
    items->SetTag(1, 7);
    items->Insert(0, "first");
    items->SetTag(0, 3);
    items->Add("c");
    EXPECT_EQ(tags(), (Tags{{"first", 3}, {"a", 0}, {"b", 7}, {"c", 0}}));
    items->Delete(1);
    EXPECT_EQ(tags(), (Tags{{"first", 3}, {"b", 7}, {"c", 0}}));
    // A line put in another's place is a new line.
    items->Put(1, "(marked) b");
    EXPECT_EQ(tags(), (Tags{{"first", 3}, {"(marked) b", 0}, {"c", 0}}));
    items->Clear();
    items->Add("again");
    EXPECT_EQ(tags(), (Tags{{"again", 0}}));
    items->SetTag(0, 9);
    items->SetText("x\ny");
    EXPECT_EQ(tags(), (Tags{{"x", 0}, {"y", 0}}));
    EXPECT_THROW(items->SetTag(2, 1), EStringListError);
}

// Follows one list through an update that is opened, nested, ended and opened again. Count and Get
// have to be exact after every Add, while the model may lag behind until a timer, another change
// or the last EndUpdate brings it up to date.
TEST(ListBox, DuringAnUpdateAppendedLinesReachTheViewInBatchesAndTheLinesStayExact)
{
    Window window;
    window.Show();
    auto* view = static_cast<QListView*>(window.List->Widget());
    TStrings* items = window.List->Items();
    // Counts the signals, not the rows: a batch of 500 lines adds 1, the same as a single line
    // outside an update.
    int announcements = 0;
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int, int) { ++announcements; });
    std::vector<std::string> expected{"before"};
    items->Add("before");
    EXPECT_EQ(announcements, 1);

    items->BeginUpdate();
    for (int i = 0; i < 500; ++i) {
        expected.push_back("T:\\line" + std::to_string(i) + ".tmp");
        items->Add(expected.back());
        // The first line added before the update makes the count i + 2: after the first pass it is
        // 2, and the new line has index 1.
        ASSERT_EQ(items->Count(), i + 2);
        ASSERT_EQ(items->Get(i + 1), expected.back());
    }
    // Nothing was announced one line at a time.
    EXPECT_EQ(announcements, 1);
    // The loop above handles no events, so no timer could run and the model still has its one row.
    EXPECT_EQ(ViewRows(view), std::vector<std::string>{"before"});
    // While the update lasts, the view still gets the lines, within a fraction of a second.
    for (int waited = 0; waited < 3000 && view->model()->rowCount() < items->Count(); waited += 10)
        Pump(10);
    // The wait handles events in steps of 10 milliseconds, leaves as soon as the view has caught
    // up and gives up after 3 seconds, so a failure cannot hang the test.
    EXPECT_EQ(ViewRows(view), expected);
    // One more signal for 500 lines proves that they came as a single batch.
    EXPECT_EQ(announcements, 2);

    // Any other change shows the held lines first, so view and lines never disagree.
    for (const char* line : {"T:\\x.tmp", "T:\\y.tmp"}) {
        // The first update is still open here, so these two lines are held back until Put changes
        // another row.
        expected.push_back(line);
        items->Add(line);
    }
    items->Put(1, "(Deletet) T:\\line0.tmp");
    expected[1] = "(Deletet) T:\\line0.tmp";
    EXPECT_EQ(ItemLines(items), expected);
    EXPECT_EQ(ViewRows(view), expected);
    // A held line can be selected.
    items->Add("T:\\z.tmp");
    expected.push_back("T:\\z.tmp");
    // The view can select only a row that its model has, so the held line must be handed over
    // before the selection is set.
    window.List->SetItemIndex(items->Count() - 1);
    EXPECT_EQ(window.List->ItemIndex(), items->Count() - 1);

    // Nested updates: only the outermost end shows the rest at once.
    items->BeginUpdate();
    items->Add("inner");
    expected.push_back("inner");
    items->EndUpdate();
    items->Add("last");
    expected.push_back("last");
    EXPECT_LT(view->model()->rowCount(), items->Count());
    items->EndUpdate();
    EXPECT_EQ(ItemLines(items), expected);
    EXPECT_EQ(ViewRows(view), expected);

    // Outside an update every line is announced as it comes.
    items->Add("after");
    // No events are handled between Add and this check, so the row must be there on return from
    // Add.
    EXPECT_EQ(view->model()->rowCount(), items->Count());
    items->BeginUpdate();
    items->Add("held");
    // Clear has to drop the held line too. If it stayed waiting, EndUpdate would bring it back in
    // front of "kept".
    items->Clear();
    EXPECT_EQ(view->model()->rowCount(), 0);
    items->Add("kept");
    items->EndUpdate();
    EXPECT_EQ(ViewRows(view), std::vector<std::string>{"kept"});
}

TEST(GroupBox, TheFrameLineRunsThroughTheCaptionAboveTheFields)
{
    Window window;
    window.Show();
    Pump(30);
    // The box is grabbed by itself, so row 0 of the picture is its own top edge and not the
    // window's.
    QWidget* box = window.Box->Widget();
    const QImage image = box->grab().toImage();
    // Down a column right of the caption, the frame line is the first pixel unlike the top
    // row; a field placed 16 pixels down must lie below it.
    const QRgb background = image.pixel(box->width() - 20, 0);
    // -1 means that no frame line was found. The search starts at row 1, since row 0 supplies the
    // background colour, and ends at the first row that differs.
    int line = -1;
    for (int y = 1; y < image.height() && line < 0; ++y)
        if (image.pixel(box->width() - 20, y) != background) line = y;
    ASSERT_GE(line, 0);
    // A line at row 11 at the lowest leaves the rows 12 to 15 free above a field placed at 16.
    EXPECT_LT(line, 12);
}

// The pieces a memo shows its text in, one per block of its view.
std::vector<QString> ShownBlocks(TMemo* memo)
{
    // A line that Lines() counts once may fill several blocks here, so the index of a block is not
    // the index of a line.
    std::vector<QString> blocks;
    const QTextDocument* document = static_cast<QPlainTextEdit*>(memo->Widget())->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        blocks.push_back(block.text());
    return blocks;
}

class MemoWindow : public TForm {
public:
    MemoWindow() : TForm("MemoWindow")
    {
        SetClientSize(300, 200);
        Memo = Create<TMemo>({.Name = "Memo", .Left = 0, .Top = 0, .Width = 300, .Height = 200});
    }
    TMemo* Memo;
};

TEST(Memo, ALongLineIsShownInPiecesBetweenWordsAndKeptWhole)
{
    // The limit counts units of a QString, not bytes: a letter outside the basic plane takes two
    // of them.
    const int most = TMemo::ShownLineLength;
    // The words are 6 or 7 characters long with their space, so the limit does not keep falling at
    // the same place in a word. The text ends with a space, at 5000 to 5006 characters.
    const std::string words = [] {
        std::string text;
        while (text.size() < 5000)
            text += "word" + std::to_string(text.size() % 97) + " ";
        return text;
    }();
    // In UTF-8 this is three bytes, in a QString two units, and the second unit must stay with the
    // first.
    const std::string accent = "e\xCC\x81";      // e and a combining acute: one character
    const std::string face = "\xF0\x9F\x99\x82"; // outside the basic plane: two units
    // Five units: two for the first picture, one for the joiner U+200D and two for the second
    // picture.
    const std::string pair = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"; // joined
    struct Case {
        const char* what;
        std::string line;
    };
    // The filler puts the critical spot right on the limit. With most - 1 letters before it, the e
    // or the first half of the face is the last unit that fits; with most - 2, the first picture
    // just fits and the joiner would start the next piece.
    const Case cases[] = {
        {"words", words},
        {"no space, a mark that belongs to the letter at the limit",
         std::string(most - 1, 'x') + accent + std::string(3000, 'y')},
        {"no space, a character of two units at the limit",
         std::string(most - 1, 'x') + face + std::string(3000, 'y')},
        {"no space, a joined sequence across the limit",
         std::string(most - 2, 'x') + pair + std::string(3000, 'y')},
        {"exactly the limit", std::string(most, 'z')},
        {"one letter, a million times", std::string(1 << 20, 'x')},
    };
    MemoWindow window;
    window.Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The memo is used for every case, so the lines of the last one have to go first.
        window.Memo->Lines()->Clear();
        window.Memo->Lines()->Add("before");
        window.Memo->Lines()->Add(c.line);
        window.Memo->Lines()->Add("after");
        ASSERT_EQ(window.Memo->Lines()->Count(), 3);
        EXPECT_EQ(window.Memo->Lines()->Get(1), c.line);

        const std::vector<QString> blocks = ShownBlocks(window.Memo);
        // Stops the case here if there are fewer blocks, since the code below takes the first for
        // "before", the last for "after" and those between for the long line.
        ASSERT_GE(blocks.size(), 3u);
        EXPECT_EQ(blocks.front(), "before");
        EXPECT_EQ(blocks.back(), "after");
        QString joined;
        for (std::size_t i = 1; i + 1 < blocks.size(); ++i) {
            const QString& piece = blocks[i];
            EXPECT_LE(piece.size(), most) << i;
            EXPECT_FALSE(piece.isEmpty()) << i;
            // No piece starts with what belongs to the character before it.
            if (!piece.isEmpty()) {
                EXPECT_FALSE(piece.front().isLowSurrogate()) << i;
                EXPECT_FALSE(piece.front().isMark()) << i;
                EXPECT_NE(piece.front(), QChar(0x200D)) << i;
                // U+D83D is the first half of the second picture. A piece that starts with it
                // right after a joiner means that the sequence was cut behind the joiner.
                EXPECT_FALSE(piece.front() == QChar(0xD83D) && joined.endsWith(QChar(0x200D)));
            }
            // Added only after the checks, because they need joined to end where the previous
            // piece did.
            joined += piece;
        }
        // The breaks may neither swallow a space nor add a character.
        EXPECT_EQ(joined, QString::fromStdString(c.line));
        if (c.line == words) {
            // The last piece is left out: it ends where the line ends and not at a chosen break.
            for (std::size_t i = 1; i + 2 < blocks.size(); ++i)
                EXPECT_TRUE(blocks[i].endsWith(' ')) << i;
        }
        // The row of exactly most letters comes here: it must not be split, which leaves one block
        // for it between the two others.
        if (c.line.size() <= static_cast<std::size_t>(most)) {
            EXPECT_EQ(blocks.size(), 3u);
        }
    }
}

// The main window's status line, as it is placed there.
class StatusWindow : public TForm {
public:
    // The hint is also what the test expects as the accessible description, while the accessible
    // name is the text itself.
    StatusWindow() : TForm("StatusWindow")
    {
        SetClientSize(400, 40);
        Status = Create<TStatusBar>({.Name = "Status",
                                     .Left = 2,
                                     .Top = 10,
                                     .Width = 383,
                                     .Height = 17,
                                     .Hint = "Shows the search path"});
    }
    TStatusBar* Status;
};

// A path of 255-byte names, cut to length bytes.
AnsiString DeepPath(std::size_t length, const AnsiString& letter)
{
    // Names are added until the length is reached, so the result has exactly length bytes for any
    // length from 2 up. With "n" and 100000 that takes 391 names, the last one shorter than the
    // others.
    AnsiString path = "T:";
    while (path.size() < length) {
        path += "\\";
        // i counts bytes and not letters: a three-byte letter is added 85 times to fill a name of
        // 255 bytes.
        for (int i = 0; i < 255 && path.size() < length; i += static_cast<int>(letter.size()))
            path += letter;
    }
    // The last letter may run past length and is then cut in two. With a three-byte letter the
    // text reaches 100002 bytes, and the cut leaves one byte of that letter, which is no valid
    // UTF-8.
    path.resize(std::min(path.size(), length));
    return path;
}

TEST(StatusBar, ALongTextShowsTheEndThatFitsAndIsKeptWhole)
{
    struct Case {
        const char* what;
        AnsiString text;
    };
    std::vector<Case> cases{
        {"short", "T:\\d\\deep.tmp"},
        {"a path", DeepPath(100000, "n")},
        {"two-byte letters", DeepPath(100000, "\xC3\xA9")},
        {"three-byte letters", DeepPath(100000, "\xE4\xB8\xAD")},
        {"letters outside the basic plane", DeepPath(100000, "\xF0\x9F\x99\x82")},
        {"invalid bytes and controls", DeepPath(100000, "a\xFF\x01\x80")},
        {"joined letters", DeepPath(100000, "\xD8\xA8\xE2\x80\x8D\xD8\xA8")},
    };
    // The same text ended by one, two and three more letters: what is left of it may begin
    // at each byte of a character.
    for (const char* end : {"x", "xy", "xyz"})
        cases.push_back({end, DeepPath(100000, "\xE4\xB8\xAD") + end});
    StatusWindow window;
    window.Show();
    auto* label = static_cast<QLabel*>(window.Status->Widget());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Status->SetTextBuf(c.text);
        // Painted within a frame.
        Pump(30);
        // Written as EXPECT_TRUE with ==, so that a failure does not print two texts of 100000
        // bytes.
        EXPECT_TRUE(window.Status->SimpleText() == c.text);
        // The label gets its text in display form, so invalid bytes and controls are compared as
        // the user sees them.
        const QString whole = QString::fromStdString(DisplayForm(c.text));
        // A screen reader has to get the whole text even though the label itself holds only the
        // end of it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::StaticText);
        EXPECT_TRUE(iface->text(QAccessible::Name) == whole);
        EXPECT_EQ(iface->text(QAccessible::Description), "Shows the search path");
        // The second width narrows the bar without setting the text again, so SetBounds alone has
        // to choose a new end from the text that was kept.
        for (int width : {383, 150}) {
            SCOPED_TRACE(width);
            window.Status->SetBounds(2, 10, width, 17);
            const QString shown = label->text();
            // The text can use the contents of the label less its indent; the full width would
            // allow a few pixels too many.
            const int room = label->contentsRect().width() - label->indent();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), room);
            // A text that fits must have no ellipsis, and the search for its end below does not
            // apply to it.
            if (label->fontMetrics().horizontalAdvance(whole) <= room) {
                EXPECT_TRUE(shown == whole);
                continue;
            }
            ASSERT_TRUE(shown.startsWith(QChar(0x2026))) << shown.left(40).toStdString();
            QString end = shown.mid(1);
            // The toolkit joins a letter that joins to what was before it to the ellipsis.
            if (end.startsWith(QChar(0x200D)) && !whole.endsWith(end)) end.remove(0, 1);
            // The position worked out next from the two sizes has a meaning only if end really is
            // the tail of whole.
            ASSERT_TRUE(whole.endsWith(end));
            // The character before the end shown would not have fitted (to the pixel: the
            // toolkit measures in fractions of one).
            qsizetype before = whole.size() - end.size() - 1;
            // Steps back to the first half of a two-unit letter, so that a whole letter is
            // measured and not half of one.
            if (before > 0 && whole[before].isLowSurrogate()) --before;
            // The ellipsis with one more letter must fill the room or overrun it, which proves
            // that the end shown is the longest that fits.
            EXPECT_GE(label->fontMetrics().horizontalAdvance(QChar(0x2026) + whole.mid(before)),
                      room);
        }
        // The next text starts at the wide size again.
        window.Status->SetBounds(2, 10, 383, 17);
    }
}

// A tail joins the text it was made against only while that text is still the one shown: any
// text set between, or a claimed start longer than either text, is replaced whole.
TEST(StatusBar, ATailJoinsOnlyTheTextItWasMadeAgainst)
{
    StatusWindow window;
    window.Show();
    auto* label = static_cast<QLabel*>(window.Status->Widget());
    struct Case {
        const char* before;  // the text the tail is made against
        const char* between; // set in between, nullptr: none
        const char* text;
        std::size_t same;
    };
    const Case cases[] = {
        {"T:\\a\\*.*", nullptr, "T:\\a\\b\\*.*", 4},
        {"T:\\a\\b\\*.*", nullptr, "T:\\a\\*.*", 4},
        {"T:\\a\\b\\*.*", nullptr, "T:\\a\\b\\*.*", 6},
        {"T:\\a\\*.*", "Right MouseKey = QuickMenu", "T:\\a\\c\\*.*", 4},
        {"T:\\a\\*.*", "T:\\x", "T:\\a\\c\\*.*", 4},
        {"T:", nullptr, "T:\\a\\*.*", 5},
        {"T:\\a\\b\\*.*", nullptr, "T:", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.text);
        window.Status->SetTextBuf(c.before);
        const std::uint64_t version = window.Status->TextVersion();
        if (c.between) window.Status->SetTextBuf(c.between);
        window.Status->SetTextTail(c.text, c.same, version);
        EXPECT_EQ(window.Status->SimpleText(), c.text);
        window.Status->Update();
        Pump(50);
        EXPECT_EQ(label->text().toStdString(), c.text);
    }
    // The same text again is no change.
    window.Status->SetTextBuf("T:\\a\\*.*");
    const std::uint64_t version = window.Status->TextVersion();
    window.Status->SetTextTail("T:\\a\\*.*", 4, version);
    EXPECT_EQ(window.Status->TextVersion(), version);
}

TEST(Strings, OnlyARegularFileIsRead)
{
    FixtureTree t(0);
    // The file mixes the three kinds of line ends and has none after its last line. All three
    // count as one end each, giving four lines, and Text() ends every line with a single newline.
    t.File("crlf.txt", "one\r\ntwo\rthree\nfour");
    ASSERT_EQ(mkfifo(t.Host("pipe.txt").c_str(), 0600), 0);
    TStringList lines;
    lines.LoadFromFile(t.Host("crlf.txt"));
    EXPECT_EQ(lines.Text(), "one\ntwo\nthree\nfour\n");
    // A pipe nobody writes to, or a device without end, would hold the program for good.
    for (const std::string& name : {t.Host("pipe.txt"), std::string("/dev/zero"), t.Root()}) {
        SCOPED_TRACE(name);
        // A load that fails must leave the lines of the earlier file as they were, hence still
        // four.
        EXPECT_THROW(lines.LoadFromFile(name), EFOpenError);
        EXPECT_EQ(lines.Count(), 4);
    }
    // The file has 19 bytes, more than the 10 given here. That is reported by the result and not
    // by an exception, and the old lines stay too.
    EXPECT_FALSE(lines.LoadFromFile(t.Host("crlf.txt"), 10));
    EXPECT_EQ(lines.Count(), 4);
}

TEST(MessageBoxes, ALongNameWrapsWithinTheScreenAndIsShownWhole)
{
    // A name of 257 characters without a space, so wrapping at words alone could not keep the box
    // narrow.
    const AnsiString path = "T:\\" + AnsiString(250, 'y') + ".tmp";
    ModalAnswerer answerer;
    int boxWidth = 0, lineHeight = 0, textHeight = 0;
    QString shown;
    // Runs while MessageDlg is still waiting, the only time the box can be measured. The sizes are
    // kept in variables outside, as the box is gone once the call returns.
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        boxWidth = box->width();
        for (auto* label : box->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("Message")) {
                shown = label->text();
                textHeight = label->height();
                lineHeight = label->fontMetrics().height();
            }
        }
        // MessageDlg waits until the box is closed; without this the test would not go on.
        box->close();
    }));
    MessageDlg("Delete: " + path, mtConfirmation, {mbYes, mbNo, mbCancel, mbAll}, 0);
    EXPECT_EQ(shown.toStdString(), "Delete: " + path);
    EXPECT_LE(boxWidth, QGuiApplication::primaryScreen()->availableGeometry().width());
    // The height shows that the text was wrapped, while its unchanged characters show that no line
    // breaks were put into it.
    EXPECT_GE(textHeight, 3 * lineHeight);
}

// Every way a user can run a handler goes through Enabled and the error box.
class Clickable : public TForm {
public:
    Clickable() : TForm("Clickable")
    {
        SetClientSize(200, 100);
        Button = Create<TButton>(
            {.Name = "Button", .Left = 10, .Top = 10, .Width = 75, .Height = 25, .TabOrder = 0});
        // The menu is owned by the form and the item by the menu.
        Menu = Own<TPopupMenu>(this, "Menu");
        Item = Own<TMenuItem>(Menu, "Item", "Item");
    }
    TButton* Button;
    TPopupMenu* Menu;
    TMenuItem* Item;
};

TEST(Click, ADisabledControlOrItemRunsNothingAndAnErrorReachesTheErrorBox)
{
    struct Case {
        const char* what;
        bool menuItem;
        bool enabled;
        bool throws;
    };
    const Case cases[] = {
        {"enabled button", false, true, false}, {"disabled button", false, false, false},
        {"throwing button", false, true, true}, {"disabled throwing button", false, false, true},
        {"enabled item", true, true, false},    {"disabled item", true, false, false},
        {"throwing item", true, true, true},    {"disabled throwing item", true, false, true},
    };
    // The error box takes this title as its caption, which is checked at the end.
    Application->SetTitle("Scourly");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for every row keeps a handler or a disabled state from reaching the next
        // one.
        Clickable window;
        int runs = 0;
        const TNotifyEvent handler = [&](TObject*) {
            ++runs;
            if (c.throws) throw Exception("The handler failed");
        };
        ModalAnswerer answerer;
        // An answer is laid ready only where a box should come. A disabled control whose handler
        // would throw must not get that far.
        if (c.enabled && c.throws) answerer.Then(ModalAnswerer::Enter());
        if (c.menuItem) {
            window.Item->OnClick = handler;
            window.Item->SetEnabled(c.enabled);
            // The exception has to end inside Click, because a caller such as the event loop is
            // not prepared for it.
            EXPECT_NO_THROW(window.Item->Click());
        } else {
            window.Button->OnClick = handler;
            window.Button->SetEnabled(c.enabled);
            EXPECT_NO_THROW(window.Button->Click());
        }
        EXPECT_EQ(runs, c.enabled ? 1 : 0);
        EXPECT_EQ(answerer.Unexpected(), 0);
        ASSERT_EQ(answerer.Seen().size(), c.enabled && c.throws ? 1u : 0u);
        if (!answerer.Seen().empty()) {
            EXPECT_EQ(answerer.Seen()[0].caption, "Scourly");
            // The box adds the full stop; the exception's text has none.
            EXPECT_EQ(answerer.Seen()[0].text, "The handler failed.");
        }
    }
}

class ProbeForm;
ProbeForm* Probe = nullptr;
enum class Fails { Never, InConstructor, InCreate };
// CreateForm is given only the variable, so the test tells the form where to fail through this
// global instead of a constructor argument.
Fails probeFails = Fails::Never;
TForm* seenInCreate = nullptr;
int probesAlive = 0;

class ProbeForm : public TForm {
public:
    ProbeForm() : TForm("Probe")
    {
        // The handler is only stored here. It runs after the constructor has finished, and by then
        // Probe must already point to the new form.
        OnCreate = [](TObject*) {
            seenInCreate = Probe;
            if (probeFails == Fails::InCreate) throw Exception("OnCreate failed");
        };
        if (probeFails == Fails::InConstructor) throw Exception("The layout failed");
        // Counted after the point of failure, since C++ runs no destructor for an object whose
        // constructor threw. A form that fails in OnCreate is complete, was counted, and has to be
        // deleted to bring the number down again.
        ++probesAlive;
    }
    ~ProbeForm() override { --probesAlive; }
};

TEST(Forms, CreateFormSetsTheVariableForOnCreateAndClearsItWhenCreationFails)
{
    probeFails = Fails::Never;
    // The first form made this way becomes the main form, which the failing ones below must not
    // replace.
    Application->CreateForm(Probe);
    ProbeForm* const first = Probe;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(seenInCreate, first);
    EXPECT_EQ(Application->MainForm(), first);
    for (const Fails fails : {Fails::InConstructor, Fails::InCreate}) {
        probeFails = fails;
        seenInCreate = nullptr;
        // The variable gets an old value again before each attempt, so a null afterwards comes
        // from CreateForm, and an OnCreate that ran too early would see first.
        Probe = first;
        EXPECT_THROW(Application->CreateForm(Probe), Exception);
        EXPECT_EQ(Probe, nullptr);
        // OnCreate saw the new window, never the one the variable held before.
        EXPECT_EQ(seenInCreate != nullptr, fails == Fails::InCreate);
        // When the constructor fails, OnCreate never runs and this compares with null.
        EXPECT_NE(seenInCreate, first);
    }
    // The windows that failed are gone, and the first one stays the main window.
    EXPECT_EQ(probesAlive, 1);
    EXPECT_EQ(Application->MainForm(), first);
    Application->FreeForms();
    EXPECT_EQ(probesAlive, 0);
    // FreeForms has deleted the form that Probe still points to.
    Probe = nullptr;
    probeFails = Fails::Never;
}

} // namespace
