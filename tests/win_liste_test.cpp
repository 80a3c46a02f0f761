// The search status window: its layout, its figures, Clear, Cancel and the deletion of a listed
// file by double-click, on real files of a fixture drive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "application.h"
#include "blockingfs.h"
#include "fixture.h"
#include "found.h"
#include "modal.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "testwindows.h"
#include "unchanged.h"

namespace {

using Lines = std::vector<std::string>;
using Figures = std::vector<std::string>;

Lines ListLines() { return StatusListLines(); }

// Puts lines into the list by hand, with no run behind them. Tests that depend on what a run noted
// about a file it found start a real run instead.
void SetListLines(const Lines& lines)
{
    ListForm->ListBox1->Items()->Clear();
    for (const auto& line : lines)
        ListForm->ListBox1->Items()->Add(line);
}

// StatusBar1 to StatusBar5: found, deleted, before, after, released.
Figures ShownFigures()
{
    // SimpleText is the value the program has set, readable at once. PaintedFigures reads the
    // labels on the screen, which follow later with the paint events, so a test that checks both
    // covers the computing and the showing.
    Figures figures;
    for (TStatusBar* bar : {ListForm->StatusBar1, ListForm->StatusBar2, ListForm->StatusBar3,
                            ListForm->StatusBar4, ListForm->StatusBar5})
        figures.push_back(bar->SimpleText());
    return figures;
}

// What the screen shows in the five fields once the pending paints are done.
Figures PaintedFigures()
{
    Pump(40);
    Figures figures;
    for (TStatusBar* bar : {ListForm->StatusBar1, ListForm->StatusBar2, ListForm->StatusBar3,
                            ListForm->StatusBar4, ListForm->StatusBar5})
        figures.push_back(static_cast<QLabel*>(bar->Widget())->text().toStdString());
    return figures;
}

QListView* ListView() { return static_cast<QListView*>(ListForm->ListBox1->Widget()); }

// A user's double-click on a line: the first click selects it.
void DoubleClickLine(int index)
{
    // Scrolling comes first because the rectangle of a row outside the view lies outside the
    // viewport too, and a click at its centre would hit nothing. The test with 100000 lines relies
    // on this to reach its last one.
    QListView* view = ListView();
    const QModelIndex row = view->model()->index(index, 0);
    view->scrollTo(row);
    const QPoint at = view->visualRect(row).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    // The handler runs from the event loop, with its boxes.
    Pump(60);
}

void PressButton(QWidget* box, const char* caption)
{
    // Captions are compared whole, with the "&" that marks the shortcut letter, so callers pass
    // "&Yes" and not "Yes".
    for (auto* button : box->findChildren<QPushButton*>())
        if (button->text() == QLatin1String(caption)) return button->click();
    // Reports the missing button without ending the test, then closes the box: a modal box left
    // open would keep its event loop, and with it the test, waiting.
    ADD_FAILURE() << "no button " << caption;
    box->close();
}

// The append-only flag on a directory while the object lives: root may then change its files'
// permissions but remove none of them.
class AppendOnlyDir {
public:
    // The flag may be refused, for want of privilege or of support in the file system. The object
    // is still made then; the caller must ask Set() and skip the test if it is false.
    explicit AppendOnlyDir(const std::string& dir) : dir_(dir) { set_ = Change(true); }
    ~AppendOnlyDir()
    {
        // Cleared only if this object set it. Left on, the flag would keep the fixture tree from
        // removing the files in the directory, so declare this object after the tree.
        if (set_) Change(false);
    }
    bool Set() const { return set_; }
    const std::string& Error() const { return error_; }

private:
    // Reads the directory's flags, changes the append bit alone and writes the rest back as it
    // was. A failed step makes the later ones drop out through ok, so a directory that cannot be
    // opened is not touched with descriptor -1.
    bool Change(bool on)
    {
        const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        // Taken before close(), which may overwrite errno.
        if (!ok) error_ = std::strerror(errno);
        if (fd >= 0) close(fd);
        return ok;
    }
    std::string dir_;
    bool set_ = false;
    std::string error_;
};

// The state a finished run on drive T leaves behind, with the window open.
class StatusWindow : public ::testing::Test {
protected:
    // The windows exist already, as members, and start-up has measured real disk sizes; these
    // fixed values replace them before Show, so the first paint shows 3 found, 0 deleted and 5000
    // on both sides. SearchDrive decides which drive's free space is measured after a question
    // about a file has been answered.
    void SetUp() override
    {
        FoundCount = 3;
        DeletedCount = 0;
        SearchDrive = 'T';
        DiskSizeBefore = "5000";
        DiskSizeAfter = "5000";
        Application->SetTitle(TitleDone);
        Form1->EnableClear();
        ListForm->Show();
        Pump();
    }
    void TearDown() override { Application->SetTitle(TitleIdle); }

    FixtureTree drive{'t'};
    ProgramWindows windows;
};

// Drive T on a small file system of its own, so that its free space is known to the kilobyte.
class StatusWindowOnTmpfs : public StatusWindow {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown still runs; it copes because
        // resetting an empty mount pointer does nothing.
        if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
        // The order matters: the mount covers the folder behind drive T, then the drive table is
        // made again so that it describes the new file system, and the base SetUp shows the window
        // after that. The sizes come last, because the base has just set them to 5000.
        mount = std::make_unique<ScopedMount>("tmpfs", drive.Root(), "size=8m");
        RemakeDriveTable();
        StatusWindow::SetUp();
        DiskSizeBefore = IntToStr(FreeKB('T'));
        DiskSizeAfter = DiskSizeBefore;
    }
    void TearDown() override
    {
        StatusWindow::TearDown();
        // Unmounted while the base class's fixture tree still exists, so that the tree can remove
        // its folder, which could not go while something is mounted on it.
        mount.reset();
    }
    std::unique_ptr<ScopedMount> mount;
};

// One row of the expected layout. The parent is given by object name and the rectangle is relative
// to that parent, as QWidget::pos() is. A control without caption or hint keeps the empty
// defaults, which the test compares as well.
struct Geometry {
    TControl* control;
    const char* parent;
    QRect at;
    const char* caption = "";
    const char* hint = "";
};

TEST_F(StatusWindow, ControlsStandWhereTheLayoutPutsThem)
{
    TListForm* f = ListForm;
    // clang-format off
    const Geometry table[] = {
        {.control = f->Panel1, .parent = "ListForm", .at = {0, 0, 545, 320}},
        {.control = f->Panel3, .parent = "Panel1", .at = {392, 180, 145, 121}},
        {.control = f->Panel2, .parent = "Panel1", .at = {16, 180, 369, 121}},
        {.control = f->Label1, .parent = "Panel2", .at = {16, 10, 33, 13}, .caption = "Found:"},
        {.control = f->Label2, .parent = "Panel2", .at = {204, 10, 37, 13}, .caption = "Deletet:"},
        {.control = f->Label3, .parent = "Panel2", .at = {136, 10, 24, 13}, .caption = "file(s)"},
        {.control = f->Label4, .parent = "Panel2", .at = {328, 10, 24, 13}, .caption = "file(s)"},
        {.control = f->Label5, .parent = "Panel2", .at = {16, 42, 77, 13},
         .caption = "DiskSize before:"},
        {.control = f->Label6, .parent = "Panel2", .at = {16, 66, 77, 13},
         .caption = "DiskSize after...:"},
        {.control = f->Label7, .parent = "Panel2", .at = {280, 42, 53, 13},
         .caption = "Kbytes free"},
        {.control = f->Label8, .parent = "Panel2", .at = {280, 66, 53, 13},
         .caption = "Kbytes free"},
        {.control = f->Label9, .parent = "Panel2", .at = {16, 90, 78, 13},
         .caption = "Total change....:"},
        {.control = f->Label10, .parent = "Panel2", .at = {280, 90, 32, 13}, .caption = "Kbytes"},
        {.control = f->StatusBar3, .parent = "Panel2", .at = {97, 39, 176, 17},
         .hint = "DiskSize before Scourly"},
        {.control = f->StatusBar4, .parent = "Panel2", .at = {97, 63, 176, 18},
         .hint = "DiskSize after Scourly"},
        {.control = f->StatusBar5, .parent = "Panel2", .at = {97, 87, 176, 17},
         .hint = "Space released"},
        {.control = f->StatusBar1, .parent = "Panel2", .at = {56, 7, 73, 17},
         .hint = "Files found"},
        {.control = f->StatusBar2, .parent = "Panel2", .at = {248, 7, 73, 17},
         .hint = "Files deletet"},
        {.control = f->Button1, .parent = "Panel1", .at = {424, 208, 81, 25}, .caption = "Clear",
         .hint = "Clear searchlist"},
        {.control = f->ListBox1, .parent = "Panel1", .at = {16, 8, 513, 161},
         .hint = "Double click on line/path"},
        {.control = f->OkButton, .parent = "ListForm", .at = {424, 256, 81, 25},
         .caption = "Cancel"},
    };
    // clang-format on
    for (const Geometry& row : table) {
        SCOPED_TRACE(row.control->Name);
        QWidget* w = row.control->Widget();
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(w->pos(), row.at.topLeft());
        EXPECT_EQ(w->height(), row.at.height());
        EXPECT_EQ(w->width(), row.at.width());
        // Only labels are checked for fitting, since their text is cut off when the font runs
        // wider than the table's width. Both the size hint and the measured text must stay within
        // it.
        if (dynamic_cast<TLabel*>(row.control)) {
            // The font fits the caption whole into the width of the table.
            EXPECT_LE(w->sizeHint().width(), w->width());
            EXPECT_LE(w->fontMetrics().horizontalAdvance(static_cast<QLabel*>(w)->text()),
                      w->width());
            EXPECT_EQ(static_cast<QLabel*>(w)->text().toStdString(), row.caption);
        }
        EXPECT_EQ(row.control->Caption(), row.caption);
        EXPECT_EQ(w->toolTip().toStdString(), row.hint);
        EXPECT_TRUE(w->isVisible());
    }
    // The figures stand clear of the captions beside them.
    EXPECT_LE(f->Label1->Left() + f->Label1->Width(), f->StatusBar1->Left());
    // With the table's numbers, Label2 ends at 204 + 37 = 241 and its figure starts at 248. The
    // closest pair in the loop below is Label9, which ends at 16 + 78 = 94 before a field that
    // starts at 97.
    EXPECT_LE(f->Label2->Left() + f->Label2->Width(), f->StatusBar2->Left());
    for (TLabel* label : {f->Label5, f->Label6, f->Label9})
        EXPECT_LE(label->Left() + label->Width(), f->StatusBar3->Left()) << label->Name;
    for (TLabel* label : {f->Label3, f->Label4, f->Label7, f->Label8, f->Label10})
        EXPECT_LE(label->Left() + label->Width(), f->Panel2->Width()) << label->Name;

    QWidget* window = f->Widget();
    EXPECT_EQ(window->windowTitle(), "Search Status");
    EXPECT_EQ(window->size(), QSize(545, 320));
    // Equal minimum and maximum sizes keep the user from resizing the window, which fits with the
    // missing maximize button.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Its own icon, not the application's.
    const QImage own = window->windowIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(own.size(), QSize(32, 32));
    EXPECT_NE(own, Form1->Widget()->windowIcon().pixmap(32, 32).toImage());
    // The Cancel button belongs to the window and lies over the panel that fills it.
    EXPECT_EQ(window->childAt(430, 260), f->OkButton->Widget());
    // Panel1 starts at 0,0 of the window, so the table's coordinates inside it serve as window
    // coordinates here. The point 430,212 lies in Button1, which begins at 424,208 and is 81 by 25
    // pixels large.
    EXPECT_EQ(window->childAt(430, 212), f->Button1->Widget());
}

TEST_F(StatusWindow, TabGoesCancelClearList)
{
    ListForm->OkButton->Widget()->setFocus();
    Lines order;
    for (int i = 0; i < 3; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The name is noted before Tab is sent, so the list starts with the control that was given
        // the focus and three rounds give three stops.
        order.push_back(focus->objectName().toStdString());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(order, (Lines{"OkButton", "Button1", "ListBox1"}));
}

TEST(StatusWindowAtStart, ShowsNoLinesAndTheStartFiguresWithClearDisabled)
{
    // This test does without the StatusWindow fixture, whose SetUp enables Clear and overwrites
    // the measured sizes. The globals are reset before the windows are created, so that what
    // start-up measures is what the window shows.
    ResetRunState();
    FixtureTree drive{'t'};
    ProgramWindows windows;
    ModalAnswerer answerer;
    QTest::mouseClick(Form1->Button2->Widget(), Qt::LeftButton);
    ASSERT_TRUE(ListForm->Widget()->isVisible());
    EXPECT_EQ(ListLines(), Lines{});
    EXPECT_FALSE(ListForm->Button1->Enabled());
    // The figures that start-up measured, painted by the window's first paint. What another
    // process freed between the two measurements shows as released.
    const std::int64_t grown = StrToInt(DiskSizeAfter) - StrToInt(DiskSizeBefore);
    // Released is the growth of the free space, but not less than zero: 5000 before and 5004 after
    // give 4, while 5000 and 4990 give 0.
    EXPECT_EQ(PaintedFigures(),
              (Figures{"0", "0", DiskSizeBefore, DiskSizeAfter, IntToStr(grown > 0 ? grown : 0)}));
    // Each measured the current drive by a call of its own; others may write meanwhile.
    const double freeNow = static_cast<double>(FreeKB(0));
    // One percent of the free space is allowed as drift between start-up's measurement and this
    // one: with 1000000 KB free, a difference of up to 10000 KB passes.
    EXPECT_NEAR(static_cast<double>(StrToInt(DiskSizeBefore)), freeNow, freeNow / 100);
    EXPECT_NEAR(static_cast<double>(StrToInt(DiskSizeAfter)), freeNow, freeNow / 100);
    // A disabled Clear asks nothing.
    QTest::mouseClick(ListForm->Button1->Widget(), Qt::LeftButton);
    Pump(20);
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(StatusWindow, FiguresShowTheCountsTheFreeSpaceAndTheSpaceReleased)
{
    struct Case {
        const char* what;
        int found, deleted;
        const char* before;
        const char* after;
        const char* released;
    };
    // Released is after minus before, with 0 in place of a negative result. The large pair gives
    // 6442450949 - 4294967296 = 2147483653, which is 2^31 + 5 and would not survive a 32-bit
    // signed integer on the way.
    const Case cases[] = {
        {"space released", 7, 2, "1000", "1500", "500"},
        {"nothing released", 1, 0, "1000", "1000", "0"},
        {"the drive filled up", 4, 4, "2000", "1500", "0"},
        {"an empty drive", 0, 0, "0", "0", "0"},
        // Beyond 2^31 kilobytes, and a difference beyond 2^31 too.
        {"large drives", 1, 1, "4294967296", "6442450949", "2147483653"},
        {"a large drive that filled up", 0, 0, "6442450949", "2147483648", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FoundCount = c.found;
        DeletedCount = c.deleted;
        DiskSizeBefore = c.before;
        DiskSizeAfter = c.after;
        // Paint sets the figures from the globals at once, so ShownFigures can be read straight
        // after it; the labels on the screen follow when PaintedFigures pumps the event loop.
        ListForm->Paint();
        const Figures shown = {IntToStr(c.found), IntToStr(c.deleted), c.before, c.after,
                               c.released};
        EXPECT_EQ(ShownFigures(), shown);
        EXPECT_EQ(PaintedFigures(), shown);
    }
    // Showing the open window again, as the end of a run does, paints the new figures.
    FoundCount = 12;
    // The deleted count and the size before are still those of the last case, 0 and 6442450949.
    // 2500 after is far less, so released must read 0.
    DiskSizeAfter = "2500";
    ListForm->Show();
    EXPECT_EQ(PaintedFigures(), (Figures{"12", "0", "6442450949", "2500", "0"}));
}

TEST_F(StatusWindow, ClearAsksAndOnlyYesEmptiesTheResults)
{
    SetListLines({"Search 4. [ *.TMP, , ,  ]", "T:\\a.tmp", "(Deletet) T:\\b.tmp"});
    FoundCount = 2;
    DeletedCount = 1;
    SearchNo = 5;
    DiskSizeAfter = "5100";
    ListForm->Paint();

    ModalAnswerer answerer;
    // Escape must count as No. The loop checks after each answer that the lines, the counts, the
    // search number and the sizes are untouched; the difference of 100 between 5000 and 5100 shows
    // that the figures were not recomputed from reset values.
    answerer.Then(ModalAnswerer::Press("&No")).Then(ModalAnswerer::Escape());
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(ListForm->Button1->Widget(), Qt::LeftButton);
        EXPECT_EQ(ListLines().size(), 3u);
        EXPECT_TRUE(ListForm->Button1->Enabled());
        EXPECT_EQ(SearchNo, 5);
        EXPECT_EQ(FoundCount, 2);
        EXPECT_EQ(DeletedCount, 1);
        EXPECT_EQ(DiskSizeAfter, "5100");
        EXPECT_EQ(ShownFigures(), (Figures{"2", "1", "5000", "5100", "100"}));
    }

    answerer.Then(ModalAnswerer::Press("&Yes"));
    QTest::mouseClick(ListForm->Button1->Widget(), Qt::LeftButton);
    EXPECT_EQ(ListLines(), Lines{});
    EXPECT_FALSE(ListForm->Button1->Enabled());
    EXPECT_EQ(SearchNo, 1);
    EXPECT_EQ(FoundCount, 0);
    EXPECT_EQ(DeletedCount, 0);
    EXPECT_EQ(DiskSizeBefore, "5000");
    // Clear brings the size after back to the size before, here from 5100 to 5000, so that
    // released falls from 100 to 0. The size before is kept, and the next search is number 1
    // again.
    EXPECT_EQ(DiskSizeAfter, "5000");
    EXPECT_EQ(PaintedFigures(), (Figures{"0", "0", "5000", "5000", "0"}));

    ASSERT_EQ(answerer.Seen().size(), 3u);
    for (const SeenBox& box : answerer.Seen()) {
        EXPECT_EQ(box.caption, "Confirm");
        EXPECT_EQ(box.text, "Clear search results?");
        EXPECT_EQ(box.buttons, (Lines{"&Yes", "&No"}));
    }
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(StatusWindow, CancelResetsTheTitleAndHidesTheCloseBoxOnlyHides)
{
    SetListLines({"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"});
    QTest::mouseClick(ListForm->OkButton->Widget(), Qt::LeftButton);
    EXPECT_FALSE(ListForm->Widget()->isVisible());
    EXPECT_EQ(Application->Title(), "Scourly 1.0");

    // Cancel has just reset the title. It is set to the finished one again so that the second half
    // can tell that the close box leaves it alone.
    Application->SetTitle(TitleDone);
    ListForm->Show();
    Pump();
    ASSERT_TRUE(ListForm->Widget()->isVisible());
    ListForm->Widget()->close(); // the close box
    Pump();
    EXPECT_FALSE(ListForm->Widget()->isVisible());
    EXPECT_EQ(Application->Title(), "Scourly (Done)");
    EXPECT_TRUE(Form1->Widget()->isVisible());
    EXPECT_FALSE(Application->Terminated());

    // "Status" brings it back with its lines.
    QTest::mouseClick(Form1->Button2->Widget(), Qt::LeftButton);
    EXPECT_TRUE(ListForm->Widget()->isVisible());
    EXPECT_EQ(ListLines(), (Lines{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"}));
}

TEST_F(StatusWindow, ADoubleClickOnALineThatNamesNoFileShowsTheLine)
{
    // The file exists, and three of the lines contain its path. If a line were searched for a path
    // instead of being taken as a whole, the answer Enter would confirm a deletion and the file
    // would be gone.
    drive.File("kept.tmp");
    const Lines lines = {"Search 1. [ *.TMP, *.BAK, ,  ]",
                         "(Deletet) T:\\kept.tmp",
                         "Error reading drive: Q",
                         "No files found.",
                         "Not searched: T:\\kept.tmp (Permission denied)",
                         "Search ended at T:\\kept.tmp (No such file or directory)"};
    SetListLines(lines);
    // A value no measurement is expected to give: if it is still there at the end, showing the
    // lines did not measure the free space.
    DiskSizeAfter = "4321";
    ModalAnswerer answerer;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        answerer.Then(ModalAnswerer::Enter());
        DoubleClickLine(static_cast<int>(i));
        // Fatal, because the next line reads the last box seen, which would otherwise be missing
        // or belong to the line before.
        ASSERT_EQ(answerer.Seen().size(), i + 1);
        const SeenBox& box = answerer.Seen().back();
        EXPECT_EQ(box.caption, "Scourly (Done)");
        EXPECT_EQ(box.text, lines[i]);
        EXPECT_EQ(box.buttons, Lines{"OK"});
    }
    EXPECT_EQ(ListLines(), lines);
    EXPECT_TRUE(drive.Exists("kept.tmp"));
    EXPECT_EQ(DeletedCount, 0);
    EXPECT_EQ(DiskSizeAfter, "4321");
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(StatusWindow, AFileThatIsGoneIsReportedAndNothingChanges)
{
    // Three ways for a file to be gone: missing from an existing folder, in a folder that does not
    // exist, and on a drive letter that is not set up. All three give the same message, and none
    // of them changes the line or measures the free space.
    SetListLines({"T:\\gone.tmp", "T:\\DIR\\gone.tmp", "Q:\\nodrive.tmp"});
    DiskSizeAfter = "4321";
    ModalAnswerer answerer;
    for (int i = 0; i < 3; ++i) {
        answerer.Then(ModalAnswerer::Enter());
        DoubleClickLine(i);
    }
    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(answerer.Seen()[0].text, "T:\\gone.tmp are already deletet");
    EXPECT_EQ(answerer.Seen()[1].text, "T:\\DIR\\gone.tmp are already deletet");
    EXPECT_EQ(answerer.Seen()[2].text, "Q:\\nodrive.tmp are already deletet");
    EXPECT_EQ(answerer.Seen()[0].caption, "Scourly (Done)");
    EXPECT_EQ(ListLines(), (Lines{"T:\\gone.tmp", "T:\\DIR\\gone.tmp", "Q:\\nodrive.tmp"}));
    EXPECT_EQ(DiskSizeAfter, "4321");
    EXPECT_EQ(DeletedCount, 0);
}

TEST_F(StatusWindow, ADoubleClickWithNoLineSelectedDoesNothing)
{
    ModalAnswerer answerer;
    // An empty list, double-clicked by the user.
    QTest::mouseDClick(ListView()->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    Pump(40);
    // Lines, none of them selected.
    drive.File("a.tmp");
    SetListLines({"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"});
    // A mouse click would select the line under it first, so the selection is removed and the
    // control's double-click is called directly.
    ListForm->ListBox1->SetItemIndex(-1);
    ASSERT_EQ(ListForm->ListBox1->ItemIndex(), -1);
    ListForm->ListBox1->DblClick();
    Pump(40);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_EQ(ListLines(), (Lines{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"}));
    EXPECT_TRUE(drive.Exists("a.tmp"));
    EXPECT_EQ(DiskSizeAfter, "5000");
}

TEST_F(StatusWindowOnTmpfs, YesDeletesTheFileMarksItsLineAndShowsTheSpaceReleased)
{
    // One mebibyte of content, so deleting it must give back exactly 1024 KB. The free space is
    // read after the file has been written, and the fresh tmpfs has no other user to disturb the
    // sum.
    drive.File("D/big.tmp", std::string(1024 * 1024, 'x'));
    DiskSizeBefore = IntToStr(FreeKB('T'));
    DiskSizeAfter = DiskSizeBefore;
    const std::int64_t before = StrToInt(DiskSizeBefore);
    SetListLines({"Search 1. [ *.TMP, , ,  ]", "T:\\D\\big.tmp", "T:\\other.tmp"});

    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter()); // Yes is the default
    DoubleClickLine(1);

    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Confirm");
    EXPECT_EQ(answerer.Seen()[0].text, "Delete: T:\\D\\big.tmp Now?");
    EXPECT_EQ(answerer.Seen()[0].buttons, (Lines{"&Yes", "&No"}));
    EXPECT_FALSE(drive.Exists("D/big.tmp"));
    EXPECT_EQ(ListLines(),
              (Lines{"Search 1. [ *.TMP, , ,  ]", "(Deletet) T:\\D\\big.tmp", "T:\\other.tmp"}));
    // Marking replaces the text of the line in place: the selection stays on it and the
    // neighbouring lines keep their positions. The found count stays at 3, because a deleted file
    // was still found.
    EXPECT_EQ(ListForm->ListBox1->ItemIndex(), 1);
    EXPECT_EQ(DeletedCount, 1);
    EXPECT_EQ(FoundCount, 3);
    EXPECT_EQ(DiskSizeAfter, IntToStr(before + 1024));
    EXPECT_EQ(PaintedFigures(),
              (Figures{"3", "1", IntToStr(before), IntToStr(before + 1024), "1024"}));

    // A marked line is only shown from then on.
    answerer.Then(ModalAnswerer::Enter());
    // The text now begins with "(Deletet)" and no longer names a file, so the second double-click
    // shows the line instead of asking, and the count stays at 1.
    DoubleClickLine(1);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].text, "(Deletet) T:\\D\\big.tmp");
    EXPECT_EQ(DeletedCount, 1);
}

TEST_F(StatusWindowOnTmpfs, NoKeepsTheFileAndTheLineButMeasuresTheFreeSpace)
{
    drive.File("a.tmp", std::string(64 * 1024, 'x'));
    DiskSizeAfter = "1";
    SetListLines({"T:\\a.tmp"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Press("&No")).Then(ModalAnswerer::Escape());
    DoubleClickLine(0);
    EXPECT_EQ(DiskSizeAfter, IntToStr(FreeKB('T')));
    DiskSizeAfter = "1";
    DoubleClickLine(0);
    EXPECT_EQ(DiskSizeAfter, IntToStr(FreeKB('T')));

    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_TRUE(drive.Exists("a.tmp"));
    EXPECT_EQ(ListLines(), Lines{"T:\\a.tmp"});
    EXPECT_EQ(ListForm->ListBox1->ItemIndex(), 0);
    EXPECT_EQ(DeletedCount, 0);
    // The size before was taken in SetUp, ahead of the 64 KB file, so the drive now has less room
    // than then; the negative difference is shown as 0.
    EXPECT_EQ(PaintedFigures(), (Figures{"3", "0", DiskSizeBefore, DiskSizeAfter, "0"}));
}

TEST_F(StatusWindow, AReadOnlyFileGetsItsOwnQuestion)
{
    // The answers are given in the order the boxes come, and the questions are the texts expected
    // to appear. A first answer of No must end the matter without the read-only question.
    struct Case {
        const char* what;
        std::vector<ModalAnswerer::Answer> answers;
        Lines questions;
        bool deleted;
    };
    const std::string ask = "Delete: T:\\ro.tmp Now?";
    const std::string readOnly = "T:\\ro.tmp is ReadOnly, delete anyway?";
    const Case cases[] = {
        {"Yes, Yes", {ModalAnswerer::Enter(), ModalAnswerer::Press("&Yes")}, {ask, readOnly}, true},
        {"Yes, No", {ModalAnswerer::Enter(), ModalAnswerer::Press("&No")}, {ask, readOnly}, false},
        {"Yes, Escape", {ModalAnswerer::Enter(), ModalAnswerer::Escape()}, {ask, readOnly}, false},
        {"Yes, Close", {ModalAnswerer::Enter(), ModalAnswerer::Close()}, {ask, readOnly}, false},
        {"No", {ModalAnswerer::Press("&No")}, {ask}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive.File("ro.tmp", "keep");
        drive.Chmod("ro.tmp", 0444);
        DeletedCount = 0;
        SetListLines({"T:\\ro.tmp"});
        // Made anew for each case, so Seen() starts empty and an answer left over from one case
        // cannot serve the next.
        ModalAnswerer answerer;
        for (const auto& answer : c.answers)
            answerer.Then(answer);
        DoubleClickLine(0);
        Lines questions;
        for (const SeenBox& box : answerer.Seen())
            questions.push_back(box.text);
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(answerer.Unexpected(), 0);
        EXPECT_EQ(drive.Exists("ro.tmp"), !c.deleted);
        EXPECT_EQ(ListLines(), Lines{c.deleted ? "(Deletet) T:\\ro.tmp" : "T:\\ro.tmp"});
        EXPECT_EQ(DeletedCount, c.deleted ? 1 : 0);
        if (!c.deleted) {
            // A file kept stays read-only.
            EXPECT_EQ(ModeOf(drive.Host("ro.tmp")), 0444);
            // Removed so that the next case creates its file afresh instead of writing into one
            // that is still read-only.
            std::filesystem::remove(drive.Host("ro.tmp"));
        }
    }
}

TEST_F(StatusWindow, AProtectedNameIsDeletedAfterTheOneQuestion)
{
    drive.File("BOOT/CONFIG.SYS", "FILES=40");
    SetListLines({"T:\\BOOT\\CONFIG.SYS"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    DoubleClickLine(0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "Delete: T:\\BOOT\\CONFIG.SYS Now?");
    EXPECT_FALSE(drive.Exists("BOOT/CONFIG.SYS"));
    EXPECT_EQ(ListLines(), Lines{"(Deletet) T:\\BOOT\\CONFIG.SYS"});
    EXPECT_EQ(DeletedCount, 1);
}

TEST_F(StatusWindow, ADeletionThatFailsIsReportedNotMarkedNorCounted)
{
    // The directory is swapped for a link to a copy outside the drive while the question is up:
    // the deletion must neither reach the copy nor pass for done.
    FixtureTree outside{0};
    drive.File("D/v.tmp", "data");
    SetListLines({"T:\\D\\v.tmp"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        // The file keeps its inode and can still be opened through the link, so a check of the
        // file alone would find nothing changed. What has to stop the deletion is the link met on
        // the way to it.
        std::filesystem::rename(drive.Host("D"), outside.Host("D"));
        std::filesystem::create_directory_symlink(outside.Host("D"), drive.Host("D"));
        PressButton(box, "&Yes");
    }));
    answerer.Then(ModalAnswerer::Enter());
    DoubleClickLine(0);

    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    const SeenBox& message = answerer.Seen()[1];
    const std::string prefix = "T:\\D\\v.tmp cannot be reached: ";
    // Just the beginning is compared, because the reason after it depends on how the system
    // resolves the path; the next check makes sure that a reason is there.
    EXPECT_EQ(message.text.substr(0, prefix.size()), prefix);
    EXPECT_GT(message.text.size(), prefix.size()) << "the system's reason";
    EXPECT_EQ(message.caption, "Scourly (Done)");
    EXPECT_EQ(message.buttons, Lines{"OK"});
    EXPECT_TRUE(outside.Exists("D/v.tmp"));
    EXPECT_EQ(ListLines(), Lines{"T:\\D\\v.tmp"});
    EXPECT_EQ(ListForm->ListBox1->ItemIndex(), 0);
    EXPECT_EQ(DeletedCount, 0);
    EXPECT_EQ(ShownFigures()[1], "0");
}

// A read-only file that cannot be deleted gets back the mode it had right before the deletion
// changed it: as found, or as changed while its read-only question was open (0: unchanged).
class ReadOnlyNotDeleted : public StatusWindow, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ReadOnlyNotDeleted, GetsItsAttributesBack)
{
    // An append-only directory lets root change a file's permissions but not remove it.
    drive.File("D/ro.tmp");
    drive.Chmod("D/ro.tmp", 0444);
    AppendOnlyDir appendOnly(drive.Host("D"));
    // The flag needs both a file system that knows it and the privilege to set it. Without it the
    // deletion would succeed, and there would be no failed attempt to look at.
    if (!appendOnly.Set()) GTEST_SKIP() << "no append-only flag here: " << appendOnly.Error();
    SetListLines({"T:\\D\\ro.tmp"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter())
        .Then(ModalAnswerer::Custom([&](QWidget* box) {
            // With parameter 0 the file keeps 0444 while the question is open. With 0644 its mode
            // changes at that point, after the program has already found it read-only, and 0644 is
            // then the mode that must be there at the end.
            if (GetParam()) drive.Chmod("D/ro.tmp", GetParam());
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        }))
        .Then(ModalAnswerer::Enter());
    DoubleClickLine(0);

    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(answerer.Seen()[1].text, "T:\\D\\ro.tmp is ReadOnly, delete anyway?");
    // EPERM is what Linux gives for removing an entry from an append-only directory. The message
    // shows that the deletion was really tried, after the mode had been changed for it.
    EXPECT_EQ(answerer.Seen()[2].text, DeleteFailedText("T:\\D\\ro.tmp", EPERM));
    EXPECT_TRUE(drive.Exists("D/ro.tmp"));
    EXPECT_EQ(ModeOf(drive.Host("D/ro.tmp")), GetParam() ? GetParam() : 0444);
    EXPECT_EQ(ListLines(), Lines{"T:\\D\\ro.tmp"});
    EXPECT_EQ(DeletedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(StatusWindow, ReadOnlyNotDeleted, ::testing::Values(0u, 0644u),
                         [](const auto& instance) {
                             return instance.param ? "MadeWritableAtItsQuestion" : "AsFound";
                         });

TEST_F(StatusWindow, AFileWhoseAttributesCannotBeReadAfterTheQuestionKeepsItsMode)
{
    // The folder above is swapped for a link while the question is up, so nothing can be read
    // through it, and put back at the next box. The append-only folder below lets root change
    // the file's mode but remove nothing.
    FixtureTree outside{0};
    drive.File("P/D/rw.tmp", "keep");
    drive.Chmod("P/D/rw.tmp", 0644);
    AppendOnlyDir appendOnly(drive.Host("P/D"));
    if (!appendOnly.Set()) GTEST_SKIP() << "no append-only flag here: " << appendOnly.Error();
    // May be called twice: once the link has been replaced by the real folder, the first line
    // returns. The second box calls it, and the test calls it again in case that box never came.
    const auto putBack = [&] {
        if (!std::filesystem::is_symlink(drive.Host("P"))) return;
        std::filesystem::remove(drive.Host("P"));
        std::filesystem::rename(drive.Host("P.away"), drive.Host("P"));
    };
    SetListLines({"T:\\P\\D\\rw.tmp"});
    ModalAnswerer answerer;
    answerer
        .Then(ModalAnswerer::Custom([&](QWidget* box) {
            // P moves aside and a link to an empty outside folder takes its name, so at the time
            // of the answer the listed path leads through a link to a place without D.
            std::filesystem::rename(drive.Host("P"), drive.Host("P.away"));
            std::filesystem::create_directory_symlink(outside.Root(), drive.Host("P"));
            PressButton(box, "&Yes");
        }))
        .Then(ModalAnswerer::Custom([&](QWidget* box) {
            putBack();
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        }));
    DoubleClickLine(0);
    // Needed before the checks, which use the path through P, and before appendOnly is destroyed:
    // its destructor opens P/D by the same path to clear the flag and would not find the directory
    // behind the link.
    putBack();

    EXPECT_EQ(ModeOf(drive.Host("P/D/rw.tmp")), 0644);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    const std::string unreachable = "T:\\P\\D\\rw.tmp cannot be reached: ";
    // Both reasons are correct for a link on the way. openat2 told to refuse links answers ELOOP,
    // while opening one directory at a time with O_DIRECTORY and O_NOFOLLOW answers ENOTDIR.
    EXPECT_TRUE(answerer.Seen()[1].text == unreachable + SysErrorMessage(ELOOP) ||
                answerer.Seen()[1].text == unreachable + SysErrorMessage(ENOTDIR))
        << answerer.Seen()[1].text;
    EXPECT_TRUE(drive.Exists("P/D/rw.tmp"));
    EXPECT_EQ(ListLines(), Lines{"T:\\P\\D\\rw.tmp"});
    EXPECT_EQ(DeletedCount, 0);
}

TEST_F(StatusWindow, APathThatBecameALinkLosesTheLinkOnly)
{
    FixtureTree outside{0};
    outside.File("precious.txt", "keep me");
    // The target is read-only on purpose: a check that followed the link would bring up the
    // read-only question, which would use up the second answer and spoil the texts compared below.
    outside.Chmod("precious.txt", 0444);
    drive.Link("a.tmp", outside.Host("precious.txt"));
    drive.Link("D", outside.Root());
    SetListLines({"T:\\a.tmp", "T:\\D\\precious.txt"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Enter());
    DoubleClickLine(0);
    DoubleClickLine(1);

    ASSERT_EQ(answerer.Seen().size(), 2u);
    // A link is no read-only file, whatever it points to.
    EXPECT_EQ(answerer.Seen()[0].text, "Delete: T:\\a.tmp Now?");
    EXPECT_FALSE(drive.Exists("a.tmp"));
    // A path through a linked directory reaches no file.
    // A link met on the way is refused as a link or as no directory, as the kernel says.
    const std::string unreachable = "T:\\D\\precious.txt cannot be reached: ";
    EXPECT_TRUE(answerer.Seen()[1].text == unreachable + SysErrorMessage(ELOOP) ||
                answerer.Seen()[1].text == unreachable + SysErrorMessage(ENOTDIR))
        << answerer.Seen()[1].text;
    std::ifstream kept(outside.Host("precious.txt"));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(ModeOf(outside.Host("precious.txt")), 0444);
    // One line for each kind of link: where the last part of the path is the link, the link itself
    // is removed and the line marked; where a folder on the way is one, the line stays as it was.
    EXPECT_EQ(ListLines(), (Lines{"(Deletet) T:\\a.tmp", "T:\\D\\precious.txt"}));
    EXPECT_EQ(DeletedCount, 1);
}

// The mode belongs to the file: the reset before deleting a read-only file may not reach its
// other names, in the drive or outside it.
class StatusWindowSecondName : public StatusWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(StatusWindowSecondName, KeepsItsModeOwnerAndContents)
{
    // The parameter tells whether the second name lies outside the drive. That variant needs a
    // mount, so it is skipped where mounting is not possible.
    if (const std::string why = GetParam() ? MountUnavailable() : ""; !why.empty())
        GTEST_SKIP() << why;
    const SecondName second(drive, "D/ro.tmp", GetParam());
    const std::string before = FileStateOf(second.Other());
    SetListLines({"T:\\D\\ro.tmp"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Enter());
    DoubleClickLine(0);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].text, "T:\\D\\ro.tmp is ReadOnly, delete anyway?");
    EXPECT_FALSE(drive.Exists("D/ro.tmp"));
    EXPECT_EQ(ListLines(), Lines{"(Deletet) T:\\D\\ro.tmp"});
    const std::string after = FileStateOf(second.Other());
    // The recorded state of the other name may differ in one point, the link count, which drops
    // from 2 to 1 as the listed name goes. Mode, owner and contents are part of the compared text
    // and must be the same.
    EXPECT_EQ(after, std::regex_replace(before, std::regex("links 2"), "links 1"));
}

INSTANTIATE_TEST_SUITE_P(Where, StatusWindowSecondName, ::testing::Values(false, true),
                         [](const auto& instance) {
                             return instance.param ? "OutsideTheDrive" : "OnTheDrive";
                         });

TEST_F(StatusWindow, AFileReplacedWhileTheQuestionIsOpenIsNotDeleted)
{
    drive.File("swap.tmp", "listed");
    SetListLines({"T:\\swap.tmp"});
    ModalAnswerer answerer;
    answerer
        .Then(ModalAnswerer::Custom([&](QWidget* box) {
            // The new file is written beside the listed one and then renamed over it. As both
            // exist for a moment, they have different inode numbers, and the path is never without
            // a file.
            drive.File("new", "put in place");
            std::filesystem::rename(drive.Host("new"), drive.Host("swap.tmp"));
            PressButton(box, "&Yes");
        }))
        .Then(ModalAnswerer::Enter());
    DoubleClickLine(0);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].text,
              "T:\\swap.tmp was replaced by another file; it was not deleted");
    std::ifstream kept(drive.Host("swap.tmp"));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "put in place");
    EXPECT_EQ(ListLines(), Lines{"T:\\swap.tmp"});
    EXPECT_EQ(DeletedCount, 0);
}

// ext4 gives a file made right after another was deleted the freed inode number.
TEST_F(StatusWindow, AFileMadeAnewInTheFreedInodeWhileTheQuestionIsOpenIsNotDeleted)
{
    if (const std::string why = ScopedLoopImage::Unavailable("ext4"); !why.empty())
        GTEST_SKIP() << why;
    FixtureTree base{0};
    base.Dir("vol");
    // The image file and the mount point both lie in base, and volume is declared after it, so the
    // volume is gone before the tree removes them.
    const ScopedLoopImage volume("ext4", base.Host("image"), base.Host("vol"));
    base.File("vol/reuse.tmp", "listed");
    // Drive T, which the fixture had set to its own folder, now stands for the ext4 volume.
    SetDrives({{'t', base.Host("vol"), ""}});
    const auto inode = [&] {
        struct stat st;
        return lstat(base.Host("vol/reuse.tmp").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t listed = inode();
    ino_t remade = 0;
    SetListLines({"T:\\reuse.tmp"});
    ModalAnswerer answerer;
    answerer
        .Then(ModalAnswerer::Custom([&](QWidget* box) {
            std::filesystem::remove(base.Host("vol/reuse.tmp"));
            base.File("vol/reuse.tmp", "made anew");
            remade = inode();
            PressButton(box, "&Yes");
        }))
        .Then(ModalAnswerer::Enter());
    DoubleClickLine(0);
    // Without the reused number the test would prove nothing, since a different inode is easily
    // told apart. It therefore stops here instead of passing for the wrong reason.
    ASSERT_EQ(remade, listed) << "the new file did not get the freed inode: nothing shown";
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].text,
              "T:\\reuse.tmp was replaced by another file; it was not deleted");
    EXPECT_TRUE(FileStateOf(base.Host("vol/reuse.tmp")).ends_with("content made anew"));
    EXPECT_EQ(ListLines(), Lines{"T:\\reuse.tmp"});
    EXPECT_EQ(DeletedCount, 0);
}

// What a run lists stands for the file it found there, also at a double-click long after the
// run: a file that took its place is not deleted for it.
struct PlaceTakenCase {
    const char* name;
    // Done to a.tmp between the run and the double-click; false when what it needed of the
    // file system did not happen.
    std::function<bool(FixtureTree& drive)> change;
    // Decides what the double-click must do: true expects the deletion, false the refusal with the
    // replaced-file message.
    bool sameFile; // a.tmp is still the file the run found
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in its
// messages in place of the raw bytes of the struct.
void PrintTo(const PlaceTakenCase& c, std::ostream* os) { *os << c.name; }

ino_t InodeOf(const std::string& hostPath)
{
    // lstat does not follow a link, so a symlink gives its own number. 0 stands for a file that
    // cannot be read.
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Drive T is the root of a file system of the type that Type names: an ext4 image gives a file
// made right after another was deleted the freed inode number.
template <class Param>
class StatusOnVolume : public StatusWindow, public ::testing::WithParamInterface<Param> {
protected:
    // The test parameters differ between the derived classes, so each of them says where in its
    // tuple the file system type is found. SetUp calls this after construction, when the override
    // is in force.
    virtual std::string Type() const = 0;
    void SetUp() override
    {
        const std::string type = Type();
        if (type == "tmpfs") {
            if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
            tmpfs = std::make_unique<ScopedMount>("tmpfs", drive.Root(), "size=8m");
        } else {
            if (const std::string why = ScopedLoopImage::Unavailable(type); !why.empty())
                GTEST_SKIP() << why;
            // The image file is kept in base, not in the drive's folder: the mount would cover it
            // there. As with tmpfs, the drive table is made again once the volume is in place.
            image = std::make_unique<ScopedLoopImage>(type, base.Host("image"), drive.Root());
        }
        RemakeDriveTable();
        StatusWindow::SetUp();
    }
    void TearDown() override
    {
        StatusWindow::TearDown();
        // One of the two pointers is empty, and resetting it does nothing. The other is unmounted
        // here, after the base's TearDown and before the fixture trees are removed.
        image.reset();
        tmpfs.reset();
    }
    FixtureTree base{0};
    std::unique_ptr<ScopedLoopImage> image;
    std::unique_ptr<ScopedMount> tmpfs;
};

class StatusListed : public StatusOnVolume<std::tuple<const char*, bool, PlaceTakenCase>> {
protected:
    std::string Type() const override { return std::get<0>(GetParam()); }
};

// The clock that reads and proofs take, behind the real one for the life of the object: by a
// fixed lag, or, given a file, from its first reading on by as much as puts that reading 5 ms
// after the file's birth, however long the program took to get there.
class ClockBehind {
public:
    // The lag is stored before the clock is installed, so the first reading already uses it. As it
    // is not -1, Now leaves it as given; one second of lag makes 12:00:10 read as 12:00:09.
    explicit ClockBehind(std::int64_t lagNanoseconds)
    {
        born = 0;
        lag = lagNanoseconds;
        platform_detail::SetRealClock(Now);
    }
    // Takes the file's birth time from statx without following a link. If the file system gives
    // none, the clock is not installed and Born() stays false, which the caller must check.
    explicit ClockBehind(const std::string& bornHostPath)
    {
        struct statx stx;
        born = 0;
        lag = 0;
        if (statx(AT_FDCWD, bornHostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0 ||
            !(stx.stx_mask & STATX_BTIME))
            return;
        born = stx.stx_btime.tv_sec * kSecond + stx.stx_btime.tv_nsec;
        // -1 means that the clock has not been read yet. The first call of Now replaces it with
        // the real lag, and Read() tells from this whether that has happened.
        lag = -1;
        platform_detail::SetRealClock(Now);
    }
    ~ClockBehind() { platform_detail::SetRealClock(nullptr); }
    ClockBehind(const ClockBehind&) = delete;
    ClockBehind& operator=(const ClockBehind&) = delete;
    static bool Born() { return born != 0; }
    // Whether the program read the clock since.
    static bool Read() { return lag >= 0; }

private:
    static constexpr std::int64_t kSecond = 1'000'000'000;
    // The first reading fixes the lag. With a birth at 100.000 s and a first reading at 100.030 s
    // the lag is 30 - 5 = 25 ms, so the reading shows 100.005 s, and one at 100.050 s shows
    // 100.025 s. A first reading 2 ms after the birth would give -3 ms; the lag is then 0 and the
    // real time is shown, so the clock never runs ahead.
    static timespec Now()
    {
        timespec real{};
        clock_gettime(CLOCK_REALTIME, &real);
        const std::int64_t now = real.tv_sec * kSecond + real.tv_nsec;
        std::int64_t seen = -1;
        // Exchanged only while the lag is still -1, so of several threads that read the clock at
        // once one sets the lag and the others use it.
        lag.compare_exchange_strong(seen, std::max<std::int64_t>(0, now - born - 5'000'000));
        const std::int64_t shown = now - lag;
        return {static_cast<time_t>(shown / kSecond), static_cast<long>(shown % kSecond)};
    }
    // Static, because the clock is handed over as a plain function that knows no object. There can
    // therefore be just one ClockBehind at a time.
    static inline std::atomic<std::int64_t> born{0};
    static inline std::atomic<std::int64_t> lag{0};
};

// A run for *.tmp on drive T, prompting (every match answered No) or not; atFirstMessage is
// done at the run's first message, which comes just before it reads the drive's root.
void RunFindingTmp(bool prompt, const std::function<void()>& atFirstMessage)
{
    Form1->ComboBox1->SetText("*.tmp");
    (prompt ? Form1->RadioButton1 : Form1->RadioButton2)->SetChecked(true);
    ModalAnswerer run;
    run.Then(ModalAnswerer::Custom([&](QWidget* box) {
        atFirstMessage();
        PressButton(box, "OK");
    }));
    // The question about the match is answered No so that the file stays on the disk with its line
    // unmarked, ready for the double-click.
    if (prompt) run.Then(ModalAnswerer::Press("&No"));
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
    // An ASSERT leaves this helper but not the test that called it, so callers look at
    // HasFatalFailure() before they go on.
    ASSERT_EQ(run.Seen().size(), prompt ? 2u : 1u);
    ASSERT_EQ(run.Unexpected(), 0);
}

// A double-click on the found line of T:\a.tmp, answered Yes: the file is deleted, or, where
// refusal is given, kept as it was before with that message.
void ExpectDoubleClickOnA(FixtureTree& drive, const char* refusal, const std::string& before)
{
    ModalAnswerer answerer;
    // One Enter fits both outcomes: it takes Yes, the default of the question, or closes the
    // message that refuses.
    answerer.Then(ModalAnswerer::Enter());
    DoubleClickLine(1);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    if (!refusal) {
        EXPECT_EQ(answerer.Seen()[0].text, "Delete: T:\\a.tmp Now?");
        EXPECT_FALSE(drive.Exists("a.tmp"));
        EXPECT_EQ(ListLines()[1], "(Deletet) T:\\a.tmp");
        EXPECT_EQ(DeletedCount, 1);
    } else {
        EXPECT_EQ(answerer.Seen()[0].text, refusal);
        // The caller recorded the state after the change, so this shows that the file now in that
        // place was left alone, down to its mode and contents.
        EXPECT_EQ(FileStateOf(drive.Host("a.tmp")), before);
        EXPECT_EQ(ListLines()[1], "T:\\a.tmp");
        EXPECT_EQ(DeletedCount, 0);
    }
}

// A run finds a.tmp, c changes it, and a double-click asks to delete it. Made at least 50 ms
// before the run, or, with justBefore, 5 ms before the run reads its folder by the clock that
// reads and proofs take.
void FindChangeAndDeleteA(FixtureTree& drive, bool prompt, const PlaceTakenCase& c, bool justBefore)
{
    drive.File("kept.txt", "another file");
    // Held outside the callback so that the slowed clock stays in force after the run, through the
    // change and the double-click, until the function ends.
    std::unique_ptr<ClockBehind> clock;
    if (!justBefore) {
        drive.File("a.tmp", "found");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    RunFindingTmp(prompt, [&] {
        if (!justBefore) return;
        // The file is made at the run's first message, before the folder is read, and the clock is
        // then bound to its birth: the first reading shows 5 ms after it, however long the box
        // took to close.
        drive.File("a.tmp", "found");
        clock = std::make_unique<ClockBehind>(drive.Host("a.tmp"));
    });
    if (::testing::Test::HasFatalFailure()) return;
    if (justBefore) {
        // Without these two checks the test could pass with the real clock, and the close timing
        // it is about would not have been tried.
        ASSERT_TRUE(ClockBehind::Born()) << "the file system gave no birth time";
        ASSERT_TRUE(ClockBehind::Read()) << "the run read no clock";
    }
    ASSERT_EQ(ListLines(), (Lines{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"}));
    ASSERT_TRUE(c.change(drive)) << "the file system did not do what the case needs";
    ExpectDoubleClickOnA(
        drive, c.sameFile ? nullptr : "T:\\a.tmp was replaced by another file; it was not deleted",
        FileStateOf(drive.Host("a.tmp")));
    // Two of the changes make a.tmp lead to kept.txt, by a symlink and by a hard link; neither may
    // cost that file its contents.
    EXPECT_TRUE(FileStateOf(drive.Host("kept.txt")).ends_with("content another file"));
}

TEST_P(StatusListed, DeletesOnlyWhatWasFound)
{
    const auto& [type, prompt, c] = GetParam();
    FindChangeAndDeleteA(drive, prompt, c, false);
}

// A file made in the moment before its folder was read is the file found, as one made long
// before is; one put in its place since is not.
TEST_P(StatusListed, DeletesOnlyWhatWasFoundJustAfterItWasMade)
{
    const auto& [type, prompt, c] = GetParam();
    FindChangeAndDeleteA(drive, prompt, c, true);
}

std::vector<PlaceTakenCase> PlaceTakenCases(bool inodesReused)
{
    std::vector<PlaceTakenCase> cases{
        PlaceTakenCase{"Untouched", [](FixtureTree&) { return true; }, true},
        PlaceTakenCase{"WrittenTo",
                       [](FixtureTree& d) {
                           // Appending changes the size and the modification time but keeps the
                           // inode, so it is still the file the run found and may be deleted.
                           std::ofstream(d.Host("a.tmp"), std::ios::app) << " and grown";
                           return true;
                       },
                       true},
        PlaceTakenCase{"NewInFreedInode",
                       [](FixtureTree& d) {
                           const ino_t found = InodeOf(d.Host("a.tmp"));
                           std::filesystem::remove(d.Host("a.tmp"));
                           d.File("a.tmp", "made anew");
                           // False if the file system gave the new file another number; the caller
                           // then fails with a message, since the case was not produced.
                           return InodeOf(d.Host("a.tmp")) == found;
                       },
                       false},
        PlaceTakenCase{"SymlinkInPlace",
                       [](FixtureTree& d) {
                           std::filesystem::remove(d.Host("a.tmp"));
                           d.Link("a.tmp", "kept.txt");
                           return true;
                       },
                       false},
        PlaceTakenCase{"HardLinkInPlace",
                       [](FixtureTree& d) {
                           std::filesystem::remove(d.Host("a.tmp"));
                           // a.tmp becomes a second name of kept.txt, a regular file that existed
                           // before the run, so its age alone does not show that it came to this
                           // place later.
                           std::filesystem::create_hard_link(d.Host("kept.txt"), d.Host("a.tmp"));
                           return true;
                       },
                       false}};
    if (!inodesReused)
        std::erase_if(cases, [](const PlaceTakenCase& c) {
            // Picked out by name, which must stay the same as the one in the table above.
            return std::string(c.name) == "NewInFreedInode";
        });
    return cases;
}

std::string PlaceTakenName(
    const ::testing::TestParamInfo<std::tuple<const char*, bool, PlaceTakenCase>>& instance)
{
    // The file system is not part of the name, because the prefix of the suite, Ext4 or Tmpfs,
    // already tells it.
    return std::string(std::get<1>(instance.param) ? "PromptNo" : "NonStop") + "_" +
           std::get<2>(instance.param).name;
}

// Two ways to run and five cases make ten instances of each test on ext4. The tmpfs suite below
// leaves out the reused inode and has eight.
INSTANTIATE_TEST_SUITE_P(Ext4, StatusListed,
                         ::testing::Combine(::testing::Values("ext4"), ::testing::Bool(),
                                            ::testing::ValuesIn(PlaceTakenCases(true))),
                         PlaceTakenName);
INSTANTIATE_TEST_SUITE_P(Tmpfs, StatusListed,
                         ::testing::Combine(::testing::Values("tmpfs"), ::testing::Bool(),
                                            ::testing::ValuesIn(PlaceTakenCases(false))),
                         PlaceTakenName);

class StatusListedClockBack : public StatusOnVolume<std::tuple<const char*, bool>> {
protected:
    std::string Type() const override { return std::get<0>(GetParam()); }
};

// After the clock was stepped back, a file born since may show a birth time from before the
// run: what the listing alone told of the found file tells it from none, and it is kept, with
// no claim that another took its place. One read in full as found is still told apart.
TEST_P(StatusListedClockBack, AFileOnlyTheListingToldOfIsKeptUntold)
{
    const auto& [type, prompt] = GetParam();
    drive.File("a.tmp", "found");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RunFindingTmp(prompt, [] {});
    if (HasFatalFailure()) return;
    ASSERT_EQ(ListLines(), (Lines{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"}));
    // Installed after the run, so the run noted real times and the later check sees a clock one
    // second behind them. That is more than the 50 ms by which the file is older than the run.
    const ClockBehind steppedBack(1'000'000'000);
    // A prompting run has read the file in full for its question, so the file is recognised and
    // deleted. A non-stop run knows it from the listing alone, and the message says that it may
    // have been replaced, not that it was.
    ExpectDoubleClickOnA(
        drive,
        prompt ? nullptr : "T:\\a.tmp may have been replaced by another file; it was not deleted",
        FileStateOf(drive.Host("a.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Volumes, StatusListedClockBack,
                         ::testing::Combine(::testing::Values("ext4", "tmpfs"), ::testing::Bool()),
                         [](const auto& instance) {
                             return std::string(std::get<0>(instance.param)) +
                                    (std::get<1>(instance.param) ? "_PromptNo" : "_NonStop");
                         });

// On a file system whose inode numbers follow the path, as sshfs's do, a file that the server
// put in the found file's place after the run shows the found one's number and size.
class StatusListedPathNumbered : public StatusWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(StatusListedPathNumbered, DeletesOnlyWhatWasFound)
{
    if (const std::string why = BlockingFs::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    const bool replaced = GetParam();
    BlockingFs fs(BlockingFs::Numbers::PerPath);
    fs.File("a.tmp", "found");
    SetDrives({{'t', fs.Root(), ""}});
    Form1->ComboBox1->SetText("*.tmp");
    Form1->RadioButton2->SetChecked(true);
    {
        // In a block of its own, so that this answerer is gone before the one for the double-click
        // is made.
        ModalAnswerer run;
        run.Then(ModalAnswerer::Enter());
        QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);
        ASSERT_EQ(run.Seen().size(), 1u);
    }
    ASSERT_EQ(ListLines(), (Lines{"Search 1. [ *.TMP, , ,  ]", "T:\\a.tmp"}));
    // "other" is as long as "found", and the inode number goes with the path, so neither size nor
    // number gives the replacement away.
    if (replaced) fs.Replace("a.tmp", "other");

    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    DoubleClickLine(1);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    if (replaced) {
        EXPECT_EQ(answerer.Seen()[0].text,
                  "T:\\a.tmp was replaced by another file; it was not deleted");
        EXPECT_TRUE(fs.Exists("a.tmp"));
        EXPECT_EQ(ListLines()[1], "T:\\a.tmp");
        EXPECT_EQ(DeletedCount, 0);
    } else {
        EXPECT_EQ(answerer.Seen()[0].text, "Delete: T:\\a.tmp Now?");
        EXPECT_FALSE(fs.Exists("a.tmp"));
        EXPECT_EQ(ListLines()[1], "(Deletet) T:\\a.tmp");
        EXPECT_EQ(DeletedCount, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Server, StatusListedPathNumbered, ::testing::Bool(),
                         [](const auto& instance) {
                             return std::string(instance.param ? "Replaced" : "Untouched");
                         });

// A line of an earlier run names a file of the folder that was chosen, not of whatever its
// path leads to now.
TEST_F(StatusWindow, ADoubleClickAfterTheDrivesFolderWasSwappedForALinkDeletesNothing)
{
    FixtureTree outside{0};
    outside.File("a.tmp", "outside");
    drive.File("box/a.tmp", "in the drive");
    // The drive is set while box is still a real folder; the swap for a link comes after that. The
    // file of the same name behind the link is the one that must not be touched.
    SetDrives({{'t', drive.Host("box"), ""}});
    SetListLines({"T:\\a.tmp"});
    std::filesystem::rename(drive.Host("box"), drive.Host("box.orig"));
    drive.Link("box", outside.Root());
    ModalAnswerer answerer;
    // Two answers are queued for the one box expected, so that a delete question after the message
    // would be answered Yes and the loss would show in the checks below.
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Enter());
    DoubleClickLine(0);

    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text,
              "Drive T: is no longer " + drive.Host("box") + ": it is now a symbolic link");
    EXPECT_TRUE(outside.Exists("a.tmp"));
    EXPECT_TRUE(drive.Exists("box.orig/a.tmp"));
    EXPECT_EQ(ListLines(), Lines{"T:\\a.tmp"});
    EXPECT_EQ(DeletedCount, 0);
}

// A file that is still there but cannot be reached safely is not "already deleted".
struct UnreachableCase {
    const char* name;
    bool needsRoot;
    std::function<void(FixtureTree& drive, FixtureTree& outside)> make;
    // More than one where the reason depends on how the system resolves the path; the test accepts
    // whichever of them appears in the message.
    std::vector<int> errors; // the reasons the system may give
};

void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class StatusWindowUnreachable : public StatusWindow,
                                public ::testing::WithParamInterface<UnreachableCase> {
public:
    // A mount made by a case, undone after it.
    static std::unique_ptr<ScopedMount> mount;

protected:
    void TearDown() override
    {
        // Held in a static member because the case's function has no access to the fixture. It is
        // released here so that the mount neither reaches into the next case nor outlives the
        // drive's folder.
        mount.reset();
        StatusWindow::TearDown();
    }
};
std::unique_ptr<ScopedMount> StatusWindowUnreachable::mount;

TEST_P(StatusWindowUnreachable, SaysSoWithTheReasonAndDeletesNothing)
{
    const UnreachableCase& c = GetParam();
    if (const std::string why = c.needsRoot ? MountUnavailable() : ""; !why.empty())
        GTEST_SKIP() << why;
    FixtureTree outside{0};
    outside.File("x.tmp", "keep");
    c.make(drive, outside);
    SetListLines({"T:\\D\\x.tmp"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    DoubleClickLine(0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    bool known = false;
    for (const int error : c.errors)
        known |=
            answerer.Seen()[0].text == "T:\\D\\x.tmp cannot be reached: " + SysErrorMessage(error);
    EXPECT_TRUE(known) << answerer.Seen()[0].text;
    // The recorded state begins with the mode, and "mode 0644" is nine characters long. It shows
    // that the outside file was not made writable or otherwise changed in mode on the way to the
    // refusal.
    EXPECT_EQ(FileStateOf(outside.Host("x.tmp")).substr(0, 9), "mode 0644");
    EXPECT_TRUE(outside.Exists("x.tmp"));
    EXPECT_EQ(ListLines(), Lines{"T:\\D\\x.tmp"});
    EXPECT_EQ(DeletedCount, 0);
}

// The three cases differ in what is in the way: a link gives ELOOP or ENOTDIR, a mount inside the
// drive gives EXDEV, which Linux uses for crossing between mounts, and a folder with the file's
// name gives EISDIR.
INSTANTIATE_TEST_SUITE_P(
    Ways, StatusWindowUnreachable,
    ::testing::Values(UnreachableCase{"FolderBecameALink",
                                      false,
                                      [](FixtureTree& drive, FixtureTree& outside) {
                                          drive.Link("D", outside.Root());
                                      },
                                      {ELOOP, ENOTDIR}},
                      UnreachableCase{"FolderBecameABindMount",
                                      true,
                                      [](FixtureTree& drive, FixtureTree& outside) {
                                          drive.Dir("D");
                                          StatusWindowUnreachable::mount =
                                              std::make_unique<ScopedMount>("bind", drive.Host("D"),
                                                                            "", outside.Root());
                                      },
                                      {EXDEV}},
                      UnreachableCase{
                          "FileBecameAFolder",
                          false,
                          [](FixtureTree& drive, FixtureTree&) { drive.Dir("D/x.tmp"); },
                          {EISDIR}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(StatusWindow, NamesAreShownAsPlainText)
{
    // The program writes a host name's "\\" as "/".
    drive.File("<b>x<\\b>.tmp");
    SetListLines({"T:\\<b>x</b>.tmp"});
    EXPECT_EQ(ListView()->model()->index(0, 0).data().toString(), "T:\\<b>x</b>.tmp");
    // Starts as a value the check at the end rejects, so the test also fails if the box has no
    // label called "Message".
    Qt::TextFormat format = Qt::AutoText;
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        for (auto* label : box->findChildren<QLabel*>())
            if (label->objectName() == QLatin1String("Message")) format = label->textFormat();
        PressButton(box, "&No");
    }));
    DoubleClickLine(0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "Delete: T:\\<b>x</b>.tmp Now?");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(drive.Exists("<b>x<\\b>.tmp"));
}

TEST_F(StatusWindowOnTmpfs, TheFreeSpaceAfterIsThatOfTheLastRunsDrive)
{
    // A line of an earlier run on drive T, while the last run searched drive U.
    FixtureTree other{0};
    // Drive U is empty and holds 4 MB, which is 4096 KB, while T has 8 MB. The figure expected at
    // the end can therefore come from U alone, although the file is deleted on T.
    ScopedMount otherMount("tmpfs", other.Root(), "size=4m");
    SetDrives({{'t', drive.Root(), ""}, {'u', other.Root(), ""}});
    SearchDrive = 'U';
    drive.File("a.tmp", std::string(256 * 1024, 'x'));
    SetListLines({"T:\\a.tmp"});
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    DoubleClickLine(0);
    EXPECT_FALSE(drive.Exists("a.tmp"));
    EXPECT_EQ(DiskSizeAfter, "4096");
}

TEST_F(StatusWindow, AHundredThousandLinesStayUsable)
{
    const int count = 100000;
    // Fills all lines but the last. For i = 99998 the folder number is 99998 % 100 = 98, which
    // gives the line "T:\DIR98\f99998.tmp" that is checked below as the neighbour of the marked
    // one.
    for (int i = 0; i < count - 1; ++i)
        ListForm->ListBox1->Items()->Add("T:\\DIR" + IntToStr(i % 100) + "\\f" + IntToStr(i) +
                                         ".tmp");
    drive.File("last.tmp");
    ListForm->ListBox1->Items()->Add("T:\\last.tmp");
    Pump();
    ModalAnswerer answerer;
    answerer.Then(ModalAnswerer::Enter());
    DoubleClickLine(count - 1);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "Delete: T:\\last.tmp Now?");
    EXPECT_FALSE(drive.Exists("last.tmp"));
    ASSERT_EQ(ListForm->ListBox1->Items()->Count(), count);
    EXPECT_EQ(ListForm->ListBox1->Items()->Get(count - 1), "(Deletet) T:\\last.tmp");
    EXPECT_EQ(ListForm->ListBox1->Items()->Get(count - 2), "T:\\DIR98\\f99998.tmp");
    EXPECT_EQ(ListForm->ListBox1->ItemIndex(), count - 1);

    // Enter takes Yes on the Clear question, so the whole list must be emptied in one go.
    answerer.Then(ModalAnswerer::Enter());
    QTest::mouseClick(ListForm->Button1->Widget(), Qt::LeftButton);
    EXPECT_EQ(ListForm->ListBox1->Items()->Count(), 0);
}

} // namespace
