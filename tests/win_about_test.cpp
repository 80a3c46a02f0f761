// The about window: its layout and the rule that fills its text box, with real files, the real
// open-file dialog and the real message boxes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "application.h"
#include "cmdline.h"
#include "display.h"
#include "fixture.h"
#include "modal.h"
#include "runstate.h"
#include "testwindows.h"

#include "icons/scourly.xpm"

namespace {

using Lines = std::vector<std::string>;

// As a std::size_t it keeps 16 * kMiB + 1 in unsigned arithmetic: 16,777,217 bytes, one over the
// limit that tests below probe.
constexpr std::size_t kMiB = 1024 * 1024;

// Reads the lines the memo keeps, which can differ from what it draws: a long line is drawn in
// pieces and control characters as symbols. MemoView gives the drawn side, so several tests
// compare both.
Lines MemoLines()
{
    Lines lines;
    for (int i = 0; i < AboutForm->memo1->Lines()->Count(); ++i)
        lines.push_back(AboutForm->memo1->Lines()->Get(i));
    return lines;
}

// The cast is unchecked and relies on the memo being built on a QPlainTextEdit.
QPlainTextEdit* MemoView() { return static_cast<QPlainTextEdit*>(AboutForm->memo1->Widget()); }

// What the open-file dialog showed when it came up.
struct DialogSeen {
    // Choose overwrites these at a showing, but filter and readOnlyTicked keep their former value
    // when the dialog has no such widget, which matters when one object serves two showings.
    std::string title, name, filter, directory;
    bool readOnlyTicked = false;
};

// Answers the open-file dialog by confirming name in its name field.
ModalAnswerer::Answer Choose(const std::string& name, DialogSeen* seen = nullptr)
{
    // The answer runs later, when the dialog is up, so name is captured by value. seen is a bare
    // pointer, and what it points to must live until that dialog has been answered.
    return ModalAnswerer::Custom([name, seen](QWidget* box) {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        if (!dialog) {
            ADD_FAILURE() << "not the open-file dialog: " << box->windowTitle().toStdString();
            // Closing the box lets the test go on; left open, it would hold things up after the
            // failure is noted.
            box->close();
            return;
        }
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Recorded before selectFile below replaces the proposed name.
        if (seen) {
            seen->title = dialog->windowTitle().toStdString();
            seen->name = field ? field->text().toStdString() : "";
            if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                seen->filter = types->currentText().toStdString();
            seen->directory = dialog->directory().absolutePath().toStdString();
            for (auto* check : dialog->findChildren<QCheckBox*>())
                if (check->objectName() == QLatin1String("ReadOnlyCheckBox"))
                    seen->readOnlyTicked = check->isChecked();
        }
        if (!field) {
            ADD_FAILURE() << "no name field";
            box->close();
            return;
        }
        // Drops the selection of the last name, as typing a new one does.
        dialog->selectFile(QFile::decodeName(name.c_str()));
        // Return in the name field confirms the dialog, so the path goes the same way as one typed
        // by a user.
        QTest::keyClick(field, Qt::Key_Return);
    });
}

// A folder of its own as the current directory, where "readme.txt" is looked for.
class AboutWindow : public ::testing::Test {
protected:
    // Application is not a member of the fixture, so its title is set anew for the test; the
    // message boxes checked below are expected to carry the caption "Scourly 1.0".
    void SetUp() override { Application->SetTitle(TitleIdle); }

    // As the main window's "About / Help" opens it; its text box is filled once it is painted.
    void Open()
    {
        // Filling the text box may bring up a dialog while the click and the pump run. Answers
        // therefore have to be queued with answerer before Open is called.
        Form1->About1->Click();
        Pump(60);
    }
    void Close()
    {
        // A mouse click on the button captioned "Cancel", followed by a short pump to let the
        // hiding settle, so that the next Open counts as a new showing.
        QTest::mouseClick(AboutForm->Button1->Widget(), Qt::LeftButton);
        Pump(20);
    }

    // The order of these members matters: cwd needs the folder's root, and the windows are created
    // with that directory current. Destruction runs the other way, so the answerer and the windows
    // go first, and cwd is destroyed before the folder.
    FixtureTree folder{0};
    ScopedCwd cwd{folder.Root()};
    ProgramWindows windows;
    ModalAnswerer answerer;
};

// One row of the layout table. parent is the object name of the parent widget and at is relative
// to it, so a control moved to another parent fails even with the same rectangle.
struct Geometry {
    TControl* control;
    const char* parent;
    QRect at;
};

// The layout is checked before the first opening, since the caption changes and the text box fills
// once the window is shown. Open comes near the end, for the tab order.
TEST_F(AboutWindow, ControlsStandWhereTheLayoutPutsThem)
{
    TAboutForm* f = AboutForm;
    // clang-format off
    const Geometry table[] = {
        {.control = f->Panel1, .parent = "AboutForm", .at = {0, 0, 463, 365}},
        {.control = f->Image1, .parent = "Panel1", .at = {24, 16, 32, 32}},
        {.control = f->Bevel1, .parent = "Panel1", .at = {8, 56, 449, 2}},
        {.control = f->Bevel2, .parent = "Panel1", .at = {6, 320, 449, 2}},
        {.control = f->Button1, .parent = "Panel1", .at = {352, 330, 97, 25}},
        {.control = f->memo1, .parent = "AboutForm", .at = {10, 72, 441, 233}},
    };
    // clang-format on
    for (const Geometry& row : table) {
        SCOPED_TRACE(row.control->Name);
        QWidget* w = row.control->Widget();
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(w->geometry(), row.at);
    }
    // The title fits its bold text, on its row beside the picture.
    QLabel* title = static_cast<QLabel*>(f->Label1->Widget());
    EXPECT_EQ(title->text(), "Scourly Version 1.0");
    EXPECT_EQ(title->pos(), QPoint(72, 23));
    // The text's width depends on the font at hand, so it is bounded and not fixed: starting at x
    // 72 in a panel 463 wide, the title may take at most 391 pixels.
    EXPECT_GE(title->width(), title->sizeHint().width());
    EXPECT_GE(title->height(), 20);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->font().pixelSize(), 16);
    EXPECT_LE(72 + title->width(), 463);
    EXPECT_EQ(f->Button1->Caption(), "Cancel");

    QWidget* window = f->Widget();
    EXPECT_EQ(window->windowTitle(), "About Scourly");
    EXPECT_EQ(window->size(), QSize(463, 365));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    for (Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        EXPECT_FALSE(window->windowFlags() & button) << button;

    // The application's icon, as the window's own and as the picture.
    const QImage icon = QPixmap(scourly_xpm).toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(static_cast<QLabel*>(f->Image1->Widget())->pixmap().toImage(), icon);
    // The window icons are asked for 32 by 32, the size of the XPM, so that the pixel by pixel
    // comparison involves no scaling.
    EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(), icon);
    EXPECT_EQ(Form1->Widget()->windowIcon().pixmap(32, 32).toImage(), icon);

    // childAt below returns the deepest child at a point, which in a text box is its viewport,
    // hence isAncestorOf and not equality. The point (200, 150) lies in the memo's rectangle, x 10
    // to 450 and y 72 to 304.
    QPlainTextEdit* memo = MemoView();
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->toolTip(), "Read this");
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    // The text box lies over the panel, between the two lines.
    EXPECT_TRUE(memo->isAncestorOf(window->childAt(200, 150)));

    // The keyboard goes from the text to the button.
    Open();
    AboutForm->Widget()->activateWindow();
    // focusWidget() gives null while no window of the application is active, so the focus checks
    // wait for the activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(AboutForm->Widget()));
    memo->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), memo);
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f->Button1->Widget());
}

// A screen reader reads a text box line by line where its caret goes.
TEST_F(AboutWindow, TheArrowKeysMoveACaretThroughTheText)
{
    folder.File("readme.txt", "Scourly 1.0\nIt searches a drive.\nThird line\n");
    QTest::keyClick(Form1->Widget(), Qt::Key_F1);
    Pump(60);
    ASSERT_EQ(QApplication::focusWidget(), MemoView());
    // The caret is read through the accessibility interface, the way a screen reader gets it, so
    // the test also covers that the widget exposes its text there.
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(MemoView())->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->cursorPosition(), 0);
    QTest::keyClick(MemoView(), Qt::Key_Down);
    // "Scourly 1.0" has 11 characters and its break is one more, so the second line starts at 12.
    EXPECT_EQ(text->cursorPosition(), 12);
    QTest::keyClick(MemoView(), Qt::Key_Down);
    QTest::keyClick(MemoView(), Qt::Key_End);
    // The second line's 20 characters and its break put the start of the third at 33, and End adds
    // the 10 of "Third line": 43.
    EXPECT_EQ(text->cursorPosition(), 43);
    QTest::keyClick(MemoView(), Qt::Key_Up);
    // Blocks count from 0, so 1 is the second line.
    EXPECT_EQ(MemoView()->textCursor().blockNumber(), 1);
    // It stays a text to read: no key changes it.
    QTest::keyClicks(MemoView(), "xy");
    QTest::keyClick(MemoView(), Qt::Key_Delete);
    EXPECT_EQ(MemoView()->toPlainText(), "Scourly 1.0\nIt searches a drive.\nThird line");
}

// Also pins the line rules: the blank line stays as an empty string, and the last CR LF adds no
// line after it. The caption, "About Scourly" before the first opening, gains the version.
TEST_F(AboutWindow, AReadmeInTheCurrentDirectoryIsShownWithoutADialog)
{
    folder.File("readme.txt", "Scourly 1.0\r\n\r\nIt searches a drive.\r\n");
    QTest::keyClick(Form1->Widget(), Qt::Key_F1);
    Pump(60);
    EXPECT_TRUE(AboutForm->Widget()->isVisible());
    EXPECT_EQ(AboutForm->Widget()->windowTitle(), "About Scourly Version 1.0");
    EXPECT_EQ(MemoLines(), (Lines{"Scourly 1.0", "", "It searches a drive."}));
    EXPECT_EQ(MemoView()->toPlainText(), "Scourly 1.0\n\nIt searches a drive.");
    EXPECT_TRUE(answerer.Seen().empty());
}

// The readme is the program's own text, not a name to tell apart from another: what it holds
// is drawn as it is. Only a leading byte-order mark, which says how it is encoded, is no text.
TEST_F(AboutWindow, TheReadmeIsShownAsItsTextWithoutItsByteOrderMark)
{
    const std::string soft = "\xC2\xAD"; // a soft hyphen: a break point that draws as "-" there
    folder.File("readme.txt", "\xEF\xBB\xBFScourly readme\r\nsearch" + soft + "ing\r\n");
    QTest::keyClick(Form1->Widget(), Qt::Key_F1);
    Pump(60);
    // The bytes EF BB BF are gone from the kept lines, while the soft hyphen remains in both the
    // kept and the drawn text.
    EXPECT_EQ(MemoLines(), (Lines{"Scourly readme", "search" + soft + "ing"}));
    EXPECT_EQ(MemoView()->toPlainText(),
              QString::fromUtf8("Scourly readme\nsearch" + soft + "ing"));
    // A name the program did not write still shows what would hide in it.
    ListForm->ListBox1->Items()->Add("T:\\search" + soft + "ing.tmp");
    // The same soft hyphen comes out of the list box as U+FFFD, so the two controls treat their
    // text differently on purpose of this check.
    auto* view = static_cast<QListView*>(ListForm->ListBox1->Widget());
    EXPECT_EQ(view->model()->index(0, 0).data().toString(),
              QString::fromUtf8("T:\\search\xEF\xBF\xBDing.tmp"));
}

// The lookup order is the current directory, then the data directory, then the dialog. The table
// walks through these, including a data directory that lacks the readme and one that does not
// exist.
TEST_F(AboutWindow, WithoutAReadmeHereTheInstalledOneIsShown)
{
    folder.File("share/scourly/readme.txt", "installed\ntext\n");
    folder.Dir("empty");
    folder.Dir("here");
    // Nested inside the fixture's own cwd, so that a readme written to "here" is the current one,
    // while typed.txt and the data folders lie outside it.
    const ScopedCwd inHere(folder.Host("here"));
    struct Case {
        std::string dataDir;
        std::string readmeHere; // empty: none
        Lines shown;
        std::size_t dialogs;
    };
    const Case cases[] = {
        {folder.Host("share/scourly"), "", {"installed", "text"}, 0},
        {folder.Host("share/scourly"), "from here", {"from here"}, 0},
        {folder.Host("empty"), "", {"typed"}, 1},
        {folder.Host("missing"), "", {"typed"}, 1},
        {"", "", {"typed"}, 1},
    };
    folder.File("typed.txt", "typed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataDir + " / " + c.readmeHere);
        SetDataDir(c.dataDir);
        // Clears what an earlier case wrote; remove() just returns false when there is no such
        // file.
        std::filesystem::remove(folder.Host("here/readme.txt"));
        if (!c.readmeHere.empty()) folder.File("here/readme.txt", c.readmeHere);
        // Queued when a dialog is expected, as an answer that no box takes would stay in line for
        // the next case.
        if (c.dialogs) answerer.Then(Choose(folder.Host("typed.txt")));
        // Seen() grows over the whole test, so a case is judged by the difference: with one box
        // from before, a case that brings a dialog goes from 1 to 2.
        const std::size_t before = answerer.Seen().size();
        Open();
        EXPECT_EQ(MemoLines(), c.shown);
        EXPECT_EQ(answerer.Seen().size() - before, c.dialogs);
        Close();
    }
    // The data directory is set outside the fixture, so it is put back by hand. The loop uses
    // EXPECT, not ASSERT, so a failed check does not skip this.
    SetDataDir("");
    EXPECT_EQ(answerer.Unexpected(), 0);
}

// __FILE__ names this source in the tests folder, so the parent of its parent is the project
// folder. The path is fixed when the test is compiled, so the sources must still be there when it
// runs.
TEST_F(AboutWindow, TheProjectsOwnReadmeIsFoundFromTheProjectFolder)
{
    // The folder from which the program is started.
    const auto project = std::filesystem::path(__FILE__).parent_path().parent_path();
    ScopedCwd inProject(project.string());
    Open();
    EXPECT_TRUE(answerer.Seen().empty());
    // Stops here if too little was read, since the next line indexes the first entry.
    ASSERT_GT(MemoLines().size(), 20u);
    EXPECT_EQ(MemoLines()[0], "Scourly 1.0");
    // size() counts bytes, so a line with characters beyond ASCII reaches 72 sooner than its
    // letters suggest.
    for (const std::string& line : MemoLines())
        EXPECT_LE(line.size(), 72u) << line;
}

// The window shows it in a proportional font: a line that is wider than the text box breaks in
// two, and blanks that align a column in a fixed-width font align nothing.
TEST_F(AboutWindow, TheProjectsOwnReadmeReadsWellInTheWindow)
{
    const auto project = std::filesystem::path(__FILE__).parent_path().parent_path();
    ScopedCwd inProject(project.string());
    Open();
    ASSERT_GT(MemoLines().size(), 20u);
    QPlainTextEdit* memo = MemoView();
    // The width left for text, as the document keeps its margin on both sides of the viewport.
    // With a viewport of 420 and a margin of 4, 412 pixels would remain.
    const int room =
        memo->viewport()->width() - 2 * static_cast<int>(memo->document()->documentMargin());
    const QFontMetrics metrics(memo->font());
    bool sawHeader = false, sawFolder = false;
    for (const std::string& line : MemoLines()) {
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(line)), room) << line;
        // Leading blanks are an indent and allowed, while two blanks after the first visible
        // character are taken as a column. In "  name  text" the search starts at 2 and finds the
        // pair at 6, which fails. A blank line has no visible character and is skipped.
        const std::size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos) {
            EXPECT_EQ(line.find("  ", text), std::string::npos) << "a column: " << line;
        }
        // The header line of a search with *.bak in field "1." and *.tmp in field "2.": the
        // fields stand in the order 1., 3., 4., 2.
        sawHeader = sawHeader || line.find("Search 1. [ *.BAK, , , *.TMP ]") != line.npos;
        sawFolder = sawFolder || line.find("scourly FOLDER") != line.npos;
    }
    EXPECT_TRUE(sawHeader) << "no example of the header line";
    EXPECT_TRUE(sawFolder) << "no word on how to search one folder";
}

// Covers two showings, because the dialog keeps its name: the first starts from "readme.txt", the
// second from what was picked before.
TEST_F(AboutWindow, WithoutAReadmeTheDialogOffersOneAndAnyTextFileCanBeChosen)
{
    folder.File("other/notes.txt", "picked\nfile");
    folder.File("other/plain.txt", "typed without its extension");
    DialogSeen seen;
    answerer.Then(Choose(folder.Host("other/notes.txt"), &seen));
    Open();
    // Exactly one box: the chosen file was read without a message after it.
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(seen.title, "Open README.TXT");
    EXPECT_EQ(seen.name, "readme.txt");
    EXPECT_EQ(seen.filter, "Text files *.txt");
    EXPECT_TRUE(seen.readOnlyTicked);
    EXPECT_EQ(MemoLines(), (Lines{"picked", "file"}));
    EXPECT_EQ(AboutForm->OpenDialog1->FileName, folder.Host("other/notes.txt"));

    // Next showing: the dialog starts from the last name, and adds the default extension.
    Close();
    // The fixture makes no file called "other/plain", so the text expected below shows that ".txt"
    // was added.
    answerer.Then(Choose(folder.Host("other/plain"), &seen));
    Open();
    ASSERT_EQ(answerer.Seen().size(), 2u);
    // seen was refilled by the second Choose. The former path now appears in two parts, its folder
    // here and its file name in the next check.
    EXPECT_EQ(seen.directory, folder.Host("other"));
    EXPECT_EQ(seen.name, "notes.txt");
    EXPECT_EQ(MemoLines(), Lines{"typed without its extension"});
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(AboutWindow, TheDialogsDetailColumnsFitTheirContents)
{
    // A large file, so that its size and date take the columns' full widths.
    folder.File("big.txt");
    // truncate extends the file to 36,823,616 bytes without writing them out, so a large size
    // costs neither time nor much disk.
    ASSERT_EQ(truncate(folder.Host("big.txt").c_str(), 35 * kMiB + 123456), 0);
    std::vector<std::string> cut;
    bool loaded = false;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        auto* view = box->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view) {
            ADD_FAILURE() << "no detail view";
            box->close();
            return;
        }
        // QFileSystemModel gathers a folder's entries in a thread of its own, so rows arrive
        // later, and the contents cannot be measured before there is at least one.
        loaded = QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) >= 1; },
                                 3000);
        Pump(100);
        QHeaderView* header = view->header();
        // Column 0, the name, is left out of the check.
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            // A column needs the wider of its contents and its heading. The cast is for access:
            // QTreeView declares sizeHintForColumn protected, while it is public in
            // QAbstractItemView.
            const int needed =
                std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column),
                         header->sectionSizeHint(column));
            if (header->sectionSize(column) < needed)
                cut.push_back(
                    header->model()->headerData(column, Qt::Horizontal).toString().toStdString() +
                    ": " + std::to_string(header->sectionSize(column)) + " < " +
                    std::to_string(needed));
        }
        box->close();
    }));
    Open();
    // loaded tells a check that ran from one that measured nothing, since both would leave cut
    // empty.
    EXPECT_TRUE(loaded);
    // Comparing with an empty list, and not a count, prints the narrow columns with both widths
    // when the test fails.
    EXPECT_EQ(cut, std::vector<std::string>{});
}

// A dialog that exists to pick a file to read changes nothing, whatever the user tries in it.
TEST_F(AboutWindow, TheDialogCanRenameDeleteOrCreateNothingAndListsNamesPlainly)
{
    // A host name cannot hold "/", so the markup closes no tag.
    const std::string markup = "<b>victim<i>.txt";
    folder.File(markup, "victim");
    folder.File("other.txt", "victim too");
    // A snapshot of the folder's names; a rename, a deletion or a new folder would change the set.
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Root()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = entries();

    std::vector<std::string> listed;
    std::map<std::string, bool> offered;
    // Starts as true, so that an answer which returns early fails the check below instead of
    // passing it unnoticed.
    bool editable = true;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        auto* view = dialog ? dialog->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
        if (!view) {
            ADD_FAILURE() << "no list of files";
            box->close();
            return;
        }
        QAbstractItemModel* model = view->model();
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) >= 2; }, 5000));
        QModelIndex victim;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            // The name is compared as displayed, so victim is found when the markup is listed
            // character for character.
            listed.push_back(index.data(Qt::DisplayRole).toString().toStdString());
            if (listed.back() == markup) victim = index;
        }
        if (!victim.isValid()) {
            box->close();
            return;
        }
        editable = model->flags(victim) & Qt::ItemIsEditable;
        // An action that is not found leaves no entry, and the comparison of the whole map then
        // fails. An object renamed in the toolkit thus shows up instead of passing as disabled.
        for (const char* name : {"qt_rename_action", "qt_delete_action", "qt_new_folder_action"})
            if (auto* action = dialog->findChild<QAction*>(QString::fromLatin1(name)))
                offered[name] = action->isEnabled();
        // Disabled or hidden, the button counts as not offered.
        if (auto* button = dialog->findChild<QToolButton*>(QStringLiteral("newFolderButton")))
            offered["newFolderButton"] = button->isEnabled() && button->isVisible();
        // The attempts below act on the current item, so one is set to give a deletion or a rename
        // its target.
        view->setCurrentIndex(victim);
        view->setFocus();
        // After this answer has returned, so that the answerer sees a question it brings.
        QTimer::singleShot(0, dialog, [dialog, view] {
            // Both the keys and the actions are tried, as a view can handle a key apart from the
            // action. trigger() on a disabled action does nothing.
            QTest::keyClick(view, Qt::Key_Delete);
            for (const char* name :
                 {"qt_delete_action", "qt_new_folder_action", "qt_rename_action"})
                if (auto* action = dialog->findChild<QAction*>(QString::fromLatin1(name)))
                    action->trigger();
            QTest::keyClick(view, Qt::Key_F2);
            // The delay gives a box or an editor raised by the attempts time to appear before the
            // dialog goes.
            QTimer::singleShot(200, dialog, [dialog] { dialog->reject(); });
        });
    }));
    // Were a deletion asked about, the answer would be yes.
    answerer.Then(ModalAnswerer::Press("&Yes")).Then(ModalAnswerer::Press("&Yes"));
    Open();
    Pump(300);

    EXPECT_NE(std::find(listed.begin(), listed.end(), markup), listed.end())
        << testing::PrintToString(listed);
    EXPECT_FALSE(editable);
    EXPECT_EQ(offered, (std::map<std::string, bool>{{"newFolderButton", false},
                                                    {"qt_delete_action", false},
                                                    {"qt_new_folder_action", false},
                                                    {"qt_rename_action", false}}));
    // One box, the dialog itself: neither "&Yes" was used, so no deletion was asked about.
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(MemoLines(), Lines{});
}

// Names that would hide or reorder what they say are listed, in both views and in the name
// field's completions, in their display form; picking one still opens the file of those bytes.
TEST_F(AboutWindow, TheDialogShowsNamesInTheirDisplayFormAndPicksTheirBytes)
{
    // what doubles as the file's content, which ties the text shown at the end to the file that
    // was picked.
    struct Case {
        const char* what;
        std::string name;
        bool byCompletion; // picked from the name field's completions, else clicked in the list
    };
    // The split literals matter where a digit follows: a hex escape takes in as many hex digits as
    // come after it, so \x9C directly before 2023 would be read as one long escape and not as the
    // byte 9C and a year.
    const Case cases[] = {
        {"zero-width space",
         "zw\xE2\x80\x8B"
         "sp.txt",
         true},
        {"arabic letter mark",
         "report \xD8\x9C"
         "2023-2024.txt",
         false},
        {"right-to-left override",
         "x\xE2\x80\xAE"
         "txt.exe.txt",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = DisplayForm(c.name);
        // Makes sure that the name holds something the display form replaces; otherwise a name
        // listed raw would pass the checks below.
        ASSERT_NE(shown.find("\xEF\xBF\xBD"), std::string::npos);
        folder.File(c.name, c.what);
        std::map<std::string, std::string> seen;
        // Captures this round's locals by reference, so the answer has to run before the round
        // ends; Open below is where it does.
        answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
            auto* dialog = qobject_cast<QFileDialog*>(box);
            auto* list =
                dialog ? dialog->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
            auto* details =
                dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
            auto* field =
                dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!list || !details || !field) {
                ADD_FAILURE() << "not the open-file dialog";
                box->close();
                return;
            }
            // Goes to the fixture's root, whatever folder the dialog came up with.
            dialog->setDirectory(QString::fromStdString(folder.Root()));
            QAbstractItemModel* model = list->model();
            QModelIndex row;
            (void)QTest::qWaitFor(
                [&] {
                    // The row is sought by the bytes of its real name, taken from FileNameRole.
                    // DisplayRole is what the test is about to check, so it cannot serve to find
                    // the row.
                    for (int i = 0; i < model->rowCount(list->rootIndex()); ++i) {
                        const QModelIndex index = model->index(i, 0, list->rootIndex());
                        if (QFile::encodeName(index.data(QFileSystemModel::FileNameRole).toString())
                                .toStdString() == c.name)
                            row = index;
                    }
                    return row.isValid();
                },
                5000);
            if (!row.isValid()) {
                ADD_FAILURE() << "not listed";
                dialog->reject();
                return;
            }
            seen["list"] = row.data(Qt::DisplayRole).toString().toStdString();
            seen["tip"] = row.data(Qt::ToolTipRole).toString().toStdString();
            // "details" is written when the detail view has a model of its own; expected has no
            // such key, so the comparison then fails. With one shared model, the names checked in
            // the list hold for both views.
            if (details->model() != model) seen["details"] = "another model";
            if (c.byCompletion) {
                // Typed first, with nothing selected in the list yet.
                field->clear();
                // The two characters "zw" stop short of the hidden one, so the completion has to
                // supply it.
                QTest::keyClicks(field, QString::fromStdString(c.name.substr(0, 2)));
                QCompleter* completer = field->completer();
                QAbstractItemModel* completions =
                    completer ? completer->completionModel() : nullptr;
                if (!completions || completions->rowCount() == 0) {
                    ADD_FAILURE() << "no completions";
                    dialog->reject();
                    return;
                }
                const QModelIndex first = completions->index(0, completer->completionColumn());
                seen["completion"] = first.data(Qt::DisplayRole).toString().toStdString();
                // Taken as the user takes it: down into the list and Return.
                if (QWidget* popup = completer->popup(); popup && popup->isVisible()) {
                    QTest::keyClick(popup, Qt::Key_Down);
                    QTest::keyClick(popup, Qt::Key_Return);
                } else {
                    ADD_FAILURE() << "no completion list shown";
                }
                // Return in the list completes the name and is the field's Return too.
                if (dialog->isVisible()) QTest::keyClick(field, Qt::Key_Return);
            } else {
                list->setFocus();
                // visualRect is in viewport coordinates, which is why the click goes to the
                // viewport and not to the list.
                const QRect at = list->visualRect(row);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
                auto* open = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                if (open && open->button(QDialogButtonBox::Open))
                    QTest::mouseClick(open->button(QDialogButtonBox::Open), Qt::LeftButton);
                else
                    ADD_FAILURE() << "no Open button";
            }
        }));
        Open();
        // &c - cases is the index in the array, so the first round expects 1 box and the third 3.
        // A message box after a pick would break the count.
        ASSERT_EQ(answerer.Seen().size(), static_cast<std::size_t>(&c - cases + 1));
        std::map<std::string, std::string> expected{{"list", shown}};
        // A tip, where one is given, says the same.
        if (seen["tip"].empty())
            seen.erase("tip");
        else
            expected["tip"] = shown;
        if (c.byCompletion) expected["completion"] = shown;
        EXPECT_EQ(seen, expected);
        // The name handed on is the real one, byte for byte, although the list showed its display
        // form.
        EXPECT_EQ(AboutForm->OpenDialog1->FileName, folder.Host(c.name));
        EXPECT_EQ(MemoLines(), Lines{c.what});
        Close();
    }
    EXPECT_EQ(answerer.Unexpected(), 0);
}

// The toolkit keeps a file dialog's recent places in a settings file of its own; the program
// reads none and writes none, so what it shows comes from this run alone.
TEST_F(AboutWindow, TheDialogReadsNoSettingsAndWritesNone)
{
    // The test writes into this folder, so it first insists that the variable is set and that the
    // path begins with the tests' temporary directory. ASSERT stops the test before a user's own
    // settings could be touched.
    const char* home = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(home, nullptr);
    const std::string config = home;
    ASSERT_EQ(config.rfind(SCOURLY_TEST_TMPDIR, 0), 0u) << config;
    folder.Dir("saved");
    folder.Dir("visited");
    const std::string saved = folder.Host("saved");
    const std::string visited = folder.Host("visited");
    {
        // As an earlier program that used the toolkit's dialog may have left it.
        const std::string url =
            QUrl::fromLocalFile(QString::fromStdString(saved)).toString().toStdString();
        // The inner block closes the stream at its end, so the file is complete before its state
        // is taken below.
        std::ofstream out(config + "/QtProject.conf");
        out << "[FileDialog]\nhistory=" << url << "\nlastVisited=" << url << "\nshortcuts=" << url
            << "\nsidebarWidth=90\n";
    }
    // Maps the paths under the folder to their states, so an entry that is added, removed or
    // altered shows as a difference.
    const auto files = [&] {
        std::map<std::string, std::string> state;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(config))
            state[entry.path().string()] = FileStateOf(entry.path().string());
        return state;
    };
    const auto before = files();

    // Every place each showing offered: its folder, its history, its sidebar, its look-in list.
    std::vector<std::set<std::string>> offered;
    const auto record = [&](QWidget* box) {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        if (!dialog) {
            ADD_FAILURE() << "not the open-file dialog";
            return;
        }
        QStringList places{dialog->directory().absolutePath()};
        places << dialog->history();
        for (const QUrl& url : dialog->sidebarUrls())
            places << url.toLocalFile();
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
            combo->showPopup();
            combo->hidePopup();
            // The URL is taken, which the toolkit's model keeps at UserRole + 1, because an
            // entry's visible text may be just a part of the path.
            for (int i = 0; i < combo->count(); ++i)
                places << combo->itemData(i, Qt::UserRole + 1).toUrl().toLocalFile();
        }
        // cleanPath gives one spelling to a folder that two sources write differently, for
        // instance with a slash at the end.
        std::set<std::string> seen;
        for (const QString& place : places)
            seen.insert(QDir::cleanPath(place).toStdString());
        offered.push_back(seen);
    };
    // The user looks into a folder and leaves the dialog there; the next time picks a file in
    // the drive's own folder, which the third showing then starts from.
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        // Recorded before the folder is changed, so the set holds what the dialog offered by
        // itself.
        record(box);
        if (auto* dialog = qobject_cast<QFileDialog*>(box))
            dialog->setDirectory(QString::fromStdString(visited));
        Pump(50);
        box->close();
    }));
    Open();
    Close();
    folder.File("a.txt", "text");
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        record(box);
        // Choose builds an ordinary answer; its action is called directly here so that the
        // recording can come first.
        Choose(folder.Host("a.txt")).action(box);
    }));
    Open();
    Close();
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        record(box);
        box->close();
    }));
    Open();
    Close();

    // Stops before offered[2] is read if a showing went missing.
    ASSERT_EQ(offered.size(), 3u);
    for (const auto& places : offered)
        EXPECT_EQ(places.count(saved), 0u) << testing::PrintToString(places);
    // visited was entered in the first showing and must not come back in the third, so one
    // showing's history does not carry over to a later one.
    EXPECT_EQ(offered[2].count(visited), 0u) << testing::PrintToString(offered[2]);
    EXPECT_EQ(MemoLines(), Lines{"text"});
    EXPECT_EQ(files(), before);
    EXPECT_EQ(answerer.Unexpected(), 0);
}

// The folder the dialog shows stays in its look-in list; gone by now, it brings the toolkit's own
// box, which shows its path as it is spelled.
TEST_F(AboutWindow, TheDialogsBoxForAFolderNoLongerThereShowsItsPathPlainly)
{
    // Markup and a right-to-left override in one name: the box could garble it by rendering the
    // tags or by reordering the text.
    const std::string gone = "<b>gone\xE2\x80\xAEtxt.";
    folder.File(gone + "/x.txt", "x");
    const QUrl place = QUrl::fromLocalFile(QString::fromStdString(folder.Host(gone)));
    bool offered = false;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        if (!dialog) {
            ADD_FAILURE() << "not the open-file dialog";
            box->close();
            return;
        }
        // The dialog has to show the folder while it exists, so that it becomes a recent place.
        // Only then is it removed, with a pump for the dialog to notice.
        dialog->setDirectory(QString::fromStdString(folder.Host(gone)));
        Pump(50);
        std::filesystem::remove_all(folder.Host(gone));
        Pump(50);
        auto* combo = box->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        // Its list gathers the recent places when it opens.
        if (combo) {
            combo->showPopup();
            combo->hidePopup();
        }
        // findData gives -1 for an absent place. The dialog is then closed at once, and the check
        // of offered after Open reports the cause.
        const int at = combo ? combo->findData(place, Qt::UserRole + 1) : -1;
        offered = at >= 0;
        if (!offered) {
            box->close();
            return;
        }
        // As a click on the place in the combo box's list; the box it brings is answered next.
        QTimer::singleShot(0, combo, [combo, at] {
            // setCurrentIndex alone emits no textActivated, a signal kept for a user's choice, so
            // it is emitted by hand.
            combo->setCurrentIndex(at);
            emit combo->textActivated(combo->itemText(at));
        });
    }));
    std::vector<std::string> lines;
    bool plain = false;
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            for (auto* label : message->findChildren<QLabel*>()) {
                if (!label->text().contains(QStringLiteral("gone"))) continue;
                // Two ways lead to plain text: the format says so, or it is automatic and the text
                // would not be taken for markup.
                plain =
                    label->textFormat() == Qt::PlainText ||
                    (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
                for (const QString& line : label->text().split(QLatin1Char('\n')))
                    lines.push_back(line.toStdString());
            }
        }
        box->close();
    }));
    // The first answer leaves the dialog open when the place is found, so one more is queued to
    // end it.
    answerer.Then(ModalAnswerer::Escape());
    Open();
    EXPECT_TRUE(offered) << "no recent place " << gone;
    EXPECT_TRUE(plain);
    EXPECT_EQ(lines, (Lines{DisplayForm(folder.Host(gone)), "Directory not found.",
                            "Please verify the correct directory name was given."}));
    EXPECT_EQ(answerer.Unexpected(), 0);
}

// Cancels in two ways: Escape while the text box is still empty, and Close once it holds text.
TEST_F(AboutWindow, CancellingTheDialogKeepsWhatTheTextBoxShowed)
{
    answerer.Then(ModalAnswerer::Escape());
    Open();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(MemoLines(), Lines{});
    Close();

    folder.File("a.txt", "first text");
    answerer.Then(Choose(folder.Host("a.txt")));
    Open();
    EXPECT_EQ(MemoLines(), Lines{"first text"});
    Close();

    answerer.Then(ModalAnswerer::Close());
    Open();
    // Three showings with one box each, so no message follows a cancelled dialog.
    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(MemoLines(), Lines{"first text"});
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(AboutWindow, ANameThatDoesNotExistGivesTheMessageAndTheLine)
{
    folder.File("a.txt", "earlier text");
    answerer.Then(Choose(folder.Host("a.txt")));
    Open();
    Close();

    // Starts at a value that cannot pass for the expected 0. The count is taken while the message
    // is up, which shows that the old text is cleared before it and the replacement line written
    // after it.
    std::size_t linesDuringMessage = 99;
    answerer.Then(Choose(folder.Host("missing.txt")));
    answerer.Then(ModalAnswerer::Custom([&](QWidget* box) {
        linesDuringMessage = MemoLines().size();
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    }));
    Open();
    // Two dialogs and then one message, which puts the message at index 2.
    ASSERT_EQ(answerer.Seen().size(), 3u);
    const SeenBox& message = answerer.Seen()[2];
    EXPECT_EQ(message.text, "No file selectet");
    EXPECT_EQ(message.caption, "Scourly 1.0");
    EXPECT_EQ(message.buttons, Lines{"OK"});
    EXPECT_EQ(linesDuringMessage, 0u);
    EXPECT_EQ(MemoLines(), Lines{"README.TXT is not present"});
    EXPECT_EQ(MemoView()->toPlainText(), "README.TXT is not present");
}

TEST_F(AboutWindow, EveryKindOfLineEndBreaksTheLines)
{
    const std::pair<const char*, std::string> cases[] = {
        {"CR LF", "one\r\ntwo\r\nthree\r\n"},
        {"LF", "one\ntwo\nthree\n"},
        {"CR", "one\rtwo\rthree\r"},
        {"mixed, no end at the end", "one\rtwo\nthree"},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        folder.File("readme.txt", content);
        Open();
        EXPECT_EQ(MemoLines(), (Lines{"one", "two", "three"}));
        // The drawn text has three blocks as well, with or without a line end at the end of the
        // file: a final line end closes a line and opens no fourth.
        EXPECT_EQ(MemoView()->document()->blockCount(), 3);
        Close();
    }
    EXPECT_TRUE(answerer.Seen().empty());
}

// Covers two refusals, a file one byte over the limit and a device that yields bytes without end.
// Both leave the earlier text in place, unlike a missing file, which clears it.
TEST_F(AboutWindow, AFileOverSixteenMebibytesIsRefusedAndTheTextKept)
{
    folder.File("small.txt", "what was shown");
    folder.File("big.txt", std::string(16 * kMiB + 1, 'x'));
    answerer.Then(Choose(folder.Host("small.txt")));
    Open();
    Close();

    const std::string big = folder.Host("big.txt");
    // One showing takes two answers, one for the dialog and one for the message it leads to.
    answerer.Then(Choose(big)).Then(ModalAnswerer::Enter());
    // A device without end is no file to read: the error box, and the text kept.
    folder.Link("endless.txt", "/dev/zero");
    const std::string endless = folder.Host("endless.txt");
    answerer.Then(Choose(endless)).Then(ModalAnswerer::Enter());
    Open();
    Close();
    Open();
    // 1 + 2 + 2 boxes, which puts the two messages at 2 and 4.
    ASSERT_EQ(answerer.Seen().size(), 5u);
    EXPECT_EQ(answerer.Seen()[2].text, big + " is too large to show (over 16 MiB)");
    EXPECT_EQ(answerer.Seen()[2].caption, "Scourly 1.0");
    EXPECT_EQ(answerer.Seen()[4].text, "Cannot open file " + endless + ".");
    EXPECT_EQ(MemoLines(), Lines{"what was shown"});
    EXPECT_EQ(answerer.Unexpected(), 0);
}

// No dialog is involved: the one box is the message, and it gives the readme by its relative name,
// not by a full path as for a chosen file.
TEST_F(AboutWindow, TheLimitHoldsForTheReadmeToo)
{
    folder.File("readme.txt", std::string(16 * kMiB + 1, '\n'));
    answerer.Then(ModalAnswerer::Enter());
    Open();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "readme.txt is too large to show (over 16 MiB)");
    EXPECT_EQ(MemoLines(), Lines{});
}

// Hands LoadFromFile a limit of 4, so the edge can be tried with tiny files: "a", a line feed and
// "bc" make 4 bytes and fit, while one letter more is refused with the former lines left alone.
TEST_F(AboutWindow, TheMemoTakesAFileOfExactlyItsLimit)
{
    folder.File("four.txt", "a\nbc");
    EXPECT_TRUE(AboutForm->memo1->LoadFromFile(folder.Host("four.txt"), 4));
    EXPECT_EQ(MemoLines(), (Lines{"a", "bc"}));
    folder.File("five.txt", "a\nbcd");
    EXPECT_FALSE(AboutForm->memo1->LoadFromFile(folder.Host("five.txt"), 4));
    EXPECT_EQ(MemoLines(), (Lines{"a", "bc"}));
}

TEST_F(AboutWindow, AReadmeInOneLongLineIsShownInPiecesAndKeptAsRead)
{
    std::string line;
    // Each word carries its offset ("readme0 ", "readme8 ", "readme16 "), so a piece that is lost,
    // doubled or swapped changes the text.
    while (line.size() < 300 * 1024)
        line += "readme" + std::to_string(line.size()) + " ";
    folder.File("readme.txt", "title\n" + line + "\r\nend");
    Open();
    EXPECT_EQ(MemoLines(), (Lines{"title", line, "end"}));
    const QTextDocument* document = MemoView()->document();
    // Three lines are kept but more blocks are drawn, so the long line was split for display.
    EXPECT_GT(document->blockCount(), 3);
    // length() counts the block's separator too, hence the minus 1.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        EXPECT_LE(block.length() - 1, TMemo::ShownLineLength) << block.blockNumber();
    // With the breaks taken out, the drawn pieces must join up to the text that was read.
    EXPECT_EQ(MemoView()->toPlainText().remove(QLatin1Char('\n')).toStdString(),
              "title" + line + "end");
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(AboutWindow, ABinaryFileShowsInDisplayForm)
{
    // The length is given because the bytes hold NULs, at which a plain C string would end: 8
    // bytes, the line feed and 13 more make 22.
    const std::string bytes("\177ELF\x01\x00\xff\xfe\n\x1b[31mred\x00tail", 22);
    folder.File("readme.txt", bytes);
    Open();
    EXPECT_EQ(MemoLines(), (Lines{std::string("\177ELF\x01\x00\xff\xfe", 8),
                                  std::string("\x1b[31mred\x00tail", 13)}));
    // Control bytes turn into their symbols, 01 into U+2401 and 1B into U+241B; FF and FE, which
    // are not valid UTF-8, become one U+FFFD apiece.
    EXPECT_EQ(MemoView()->toPlainText(),
              QString::fromUtf8("\u2421ELF\u2401\u2400\uFFFD\uFFFD\n\u241B[31mred\u2400tail"));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(AboutWindow, TheTextIsReadOncePerShowingNotAtEveryRepaint)
{
    // With no readme in the folder, a read shows itself as a dialog, so the number of boxes seen
    // stands for the number of reads.
    answerer.Then(ModalAnswerer::Escape());
    Open();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    // Repaints of every kind while the window stays open.
    AboutForm->Show();
    Pump(40);
    AboutForm->Widget()->repaint();
    AboutForm->Paint();
    // Hidden and shown through the widget and not through the Cancel button, the window is still
    // in the same showing.
    AboutForm->Widget()->hide();
    AboutForm->Widget()->show();
    Pump(60);
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Unexpected(), 0);

    // A new showing reads again.
    Close();
    answerer.Then(ModalAnswerer::Escape());
    Open();
    EXPECT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Unexpected(), 0);
}

TEST_F(AboutWindow, CancelHidesTheWindowAndKeepsItsText)
{
    folder.File("readme.txt", "version one");
    Open();
    Close();
    // Cancel hides the about window alone: the main window stays visible and the application goes
    // on.
    EXPECT_FALSE(AboutForm->Widget()->isVisible());
    EXPECT_TRUE(Form1->Widget()->isVisible());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(MemoLines(), Lines{"version one"});

    // Shown again, it follows the content rule anew.
    folder.File("readme.txt", "version two");
    Open();
    EXPECT_TRUE(AboutForm->Widget()->isVisible());
    EXPECT_EQ(AboutForm->Widget()->windowTitle(), "About Scourly Version 1.0");
    EXPECT_EQ(MemoLines(), Lines{"version two"});
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(AboutWindow, AReadmeThatCannotBeOpenedGoesToTheErrorBox)
{
    folder.File("readme.txt", "readable");
    Open();
    Close();
    std::filesystem::remove(folder.Host("readme.txt"));
    // A link whose target is missing: the name exists in the folder, but opening it fails. That
    // leads to the error box, where an absent readme would lead on to the dialog.
    folder.Link("readme.txt", folder.Host("nowhere.txt"));
    answerer.Then(ModalAnswerer::Enter());
    Open();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "Cannot open file readme.txt.");
    EXPECT_EQ(answerer.Seen()[0].caption, "Scourly 1.0");
    EXPECT_EQ(MemoLines(), Lines{"readable"});
    EXPECT_TRUE(AboutForm->Widget()->isVisible());
}

} // namespace
