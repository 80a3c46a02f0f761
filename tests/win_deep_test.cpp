// A tree a thousand folders deep through the real windows: the question and the status line.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "application.h"
#include "fixture.h"
#include "modal.h"
#include "runstate.h"
#include "testwindows.h"

namespace {

// Runs a search through a chain of 1000 nested folders and looks at the program while its delete
// question is open. The first box is answered with Enter; the second answer is a callback that
// saves the question's geometry, its buttons and the main window's status line in local variables
// and then presses N. The click on the start button returns once both boxes are closed, so the
// expectations after it work on those saved values.
TEST(DeepTree, TheQuestionStaysOnTheScreenAndTheStatusLineShowsTheEndOfThePath)
{
    constexpr int kLevels = 1000;
    // 255 bytes is the longest name the common Linux file systems take. With its backslash a level
    // adds 256 characters, so the folder path comes to 2 + 1000 * 256 = 256002 characters, far
    // past the 4096 bytes one Linux path argument may hold.
    const std::string name(255, 'n');
    FixtureTree drive{'t'};
    MakeDeepChain(drive.Root(), kLevels, name, "deep.tmp");
    // Declared after the drive and so destroyed before it, also when an ASSERT leaves the test
    // early: the chain is gone by the time the fixture tree cleans up.
    struct Cleanup {
        FixtureTree& drive;
        const std::string& name;
        ~Cleanup() { RemoveDeepChain(drive.Root(), name); }
    } cleanup{drive, name};
    std::string path = "T:";
    for (int i = 0; i < kLevels; ++i)
        path += "\\" + name;
    const std::string folder = path;
    path += "\\deep.tmp";

    ProgramWindows windows;
    ModalAnswerer answerer;
    Form1->ComboBox1->SetText("*.tmp");
    QRect screen, box;
    std::vector<std::pair<std::string, QRect>> buttons;
    QString status, statusText, statusName;
    int statusRoom = 0, statusWidth = 0;
    answerer.Then(ModalAnswerer::Enter()).Then(ModalAnswerer::Custom([&](QWidget* question) {
        screen = question->screen()->availableGeometry();
        box = question->frameGeometry();
        for (auto* button : question->findChildren<QPushButton*>())
            buttons.emplace_back(button->text().toStdString(),
                                 QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
        // What the status line was given last has been painted by now.
        QTest::qWait(50);
        statusText = QString::fromStdString(Form1->StatusBar1->SimpleText());
        auto* label = static_cast<QLabel*>(Form1->StatusBar1->Widget());
        status = label->text();
        statusName = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        statusRoom = label->contentsRect().width() - label->indent();
        statusWidth = label->fontMetrics().horizontalAdvance(status);
        QTest::keyClick(question->focusWidget(), Qt::Key_N);
    }));
    QTest::mouseClick(Form1->StartButton->Widget(), Qt::LeftButton);

    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Unexpected(), 0);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two paths of 256011
    // characters.
    EXPECT_TRUE(answerer.Seen()[1].text == "Delete: " + path);
    EXPECT_EQ(answerer.Seen()[1].buttons,
              (std::vector<std::string>{"&Yes", "&No", "Cancel", "&All"}));
    EXPECT_TRUE(screen.contains(box)) << "the box is " << box.height() << " px high";
    for (const auto& [caption, at] : buttons)
        EXPECT_TRUE(screen.contains(at)) << caption << " at y = " << at.y();

    // The status line shows the end of the path it was given, and tells all of it.
    EXPECT_GT(statusText.size(), 200000);
    EXPECT_TRUE(statusText.toStdString() == folder + "\\*.*");
    EXPECT_LE(statusWidth, statusRoom);
    EXPECT_TRUE(status.startsWith(QChar(0x2026))) << status.left(40).toStdString();
    EXPECT_TRUE(statusText.endsWith(status.mid(1)));
    EXPECT_TRUE(statusName == statusText);
    EXPECT_TRUE(DeepChainFileExists(drive.Root(), kLevels, name, "deep.tmp"));
}

} // namespace
