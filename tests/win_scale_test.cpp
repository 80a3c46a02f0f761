// The windows at the default and at larger desktop fonts: scaled as a whole, no text cut.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <string>
#include <vector>

#include "application.h"
#include "fixture.h"
#include "testwindows.h"

namespace {

constexpr double kDefaultPoints = 9; // Qt's own default font

// The desktop font for the life of the object; windows made meanwhile follow it.
class DesktopFont {
public:
    // Has to be constructed before the ProgramWindows it is meant to affect.
    explicit DesktopFont(double points) { Application->SetDesktopFontSize(points); }
    // Goes back to the default, not to the size set before, so these objects should not be nested.
    ~DesktopFont() { Application->SetDesktopFontSize(kDefaultPoints); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;
};

struct Placed {
    std::string name;
    QRect at; // relative to the parent, or the window's own size
    int font; // pixels
};

// Reads the global window pointers at each call, so it may be used only while a ProgramWindows
// object is alive.
std::vector<TForm*> Windows() { return {Form1, ListForm, AboutForm}; }

// Walks depth first, noting a control before its children. The order depends only on the control
// tree, which is what lets two layouts be compared index by index.
void Collect(const TWinControl* container, std::vector<Placed>& out)
{
    for (TControl* c : container->Controls()) {
        out.push_back({container->Name + "." + c->Name, c->Widget()->geometry(),
                       c->Widget()->font().pixelSize()});
        if (auto* inner = dynamic_cast<TWinControl*>(c)) Collect(inner, out);
    }
}

std::vector<Placed> LayoutOfWindows()
{
    std::vector<Placed> out;
    for (TForm* form : Windows()) {
        out.push_back({form->Name, QRect(QPoint(), form->Widget()->size()),
                       form->Widget()->font().pixelSize()});
        Collect(form, out);
    }
    return out;
}

// Where a text of a control is cut at its size: empty when every text is whole.
std::vector<std::string> CutTexts(const TWinControl* container)
{
    std::vector<std::string> cut;
    for (TControl* c : container->Controls()) {
        QWidget* w = c->Widget();
        // Polishing can still change the font, so it must come before the metrics are taken.
        w->ensurePolished();
        const QFontMetrics metrics = w->fontMetrics();
        const std::string name = c->Name;
        // Adds an entry only when the text needs more than there is, giving both numbers so that a
        // failure shows how much is missing.
        const auto report = [&](const char* what, int needed, int has) {
            if (needed > has)
                cut.push_back(name + " " + what + ": " + std::to_string(needed) + " > " +
                              std::to_string(has));
        };
        // The first matching branch decides. Check boxes and radio buttons are taken apart from
        // push buttons because their indicator uses up part of the width.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            report("width", metrics.horizontalAdvance(label->text()), w->width());
            report("height", metrics.height(), w->height());
        } else if (auto* check = qobject_cast<QAbstractButton*>(w);
                   qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            // The text's room is what the style leaves beside the indicator.
            QStyleOptionButton option;
            option.initFrom(w);
            option.text = check->text();
            const QRect room = w->style()->subElementRect(qobject_cast<QCheckBox*>(w)
                                                              ? QStyle::SE_CheckBoxContents
                                                              : QStyle::SE_RadioButtonContents,
                                                          &option, w);
            report("width", metrics.horizontalAdvance(check->text()), room.width());
            report("height", metrics.height(), w->height());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin);
            report("width", metrics.horizontalAdvance(button->text()) + margin, w->width());
            report("height", metrics.height() + 4, w->height());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            report("width", metrics.horizontalAdvance(box->title()) + 16, w->width());
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
            // Only the height is checked for fields, whose content can scroll sideways.
            report("height", metrics.height() + 4, w->height());
        } else if (auto* view = qobject_cast<QListView*>(w)) {
            // Each line's row holds the line's text.
            const int row = view->sizeHintForRow(0) > 0 ? view->sizeHintForRow(0) : 0;
            // An empty list has no row to measure and is passed over. A negative size hint has
            // been turned into 0 above, so a missing row height is reported as cut.
            if (view->model()->rowCount() > 0) report("row", metrics.height(), row);
        }
        // Controls inside panels and groups are checked too, and their findings are added to the
        // same list.
        if (auto* inner = dynamic_cast<TWinControl*>(c)) {
            const std::vector<std::string> within = CutTexts(inner);
            cut.insert(cut.end(), within.begin(), within.end());
        }
    }
    return cut;
}

TEST(DesktopFont, TheFactorIsTheFontOverQtsDefaultInQuarterSteps)
{
    // Where no window has to fit on the screen.
    Application->FitOnScreen(0, 0);
    const std::pair<double, int> cases[] = {
        {9, 100}, {10, 100}, {7, 100}, {11, 125}, {12, 125}, {13, 150}, {13.5, 150}, {18, 200},
    };
    for (const auto& [points, percent] : cases) {
        DesktopFont font(points);
        EXPECT_EQ(Application->Scale(), percent) << points << " pt";
    }
}

// Everything of the layouts grows by the same factor; at the default font they are the stored
// layouts themselves, which the window suites check one by one.
TEST(DesktopFont, OneAndAHalfTimesTheDefaultScalesEveryWindowAsAWhole)
{
    FixtureTree drive{'t'};
    std::vector<Placed> normal, large;
    {
        // Each set of windows lives in its own block, so the first is gone before the font changes
        // and the second is made.
        ProgramWindows windows(false);
        normal = LayoutOfWindows();
    }
    {
        DesktopFont font(1.5 * kDefaultPoints);
        ProgramWindows windows(false);
        large = LayoutOfWindows();
    }
    ASSERT_EQ(large.size(), normal.size());
    // Guards against a comparison that passes because hardly any controls were collected.
    ASSERT_GT(normal.size(), 40u);
    // One and a half times in integers, with halves rounded up: 4 gives 6, and 5 gives 8.
    const auto times = [](int v) { return (v * 3 + 1) / 2; };
    for (std::size_t i = 0; i < normal.size(); ++i) {
        SCOPED_TRACE(normal[i].name);
        ASSERT_EQ(large[i].name, normal[i].name);
        const QRect& n = normal[i].at;
        EXPECT_EQ(large[i].font, times(normal[i].font));
        // The about window's title is as wide as its bold text, which need not grow exactly.
        if (normal[i].name == "Panel1.Label1") {
            // Only the position has to be exact here; the width may differ by a tenth of the
            // normal width, and the height is not compared.
            EXPECT_EQ(large[i].at.topLeft(), QPoint(times(n.x()), times(n.y())));
            EXPECT_NEAR(large[i].at.width(), n.width() * 1.5, n.width() * 0.1);
            continue;
        }
        EXPECT_EQ(large[i].at,
                  QRect(times(n.x()), times(n.y()), times(n.width()), times(n.height())));
    }
}

class FitAtDesktopFont : public ::testing::TestWithParam<double> {};

TEST_P(FitAtDesktopFont, NoTextIsCut)
{
    FixtureTree drive{'t'};
    DesktopFont font(GetParam());
    ProgramWindows windows(false);
    // Gives the list a row, without which its row height would not be checked.
    ListForm->ListBox1->Items()->Add("T:\\a line of the search list.tmp");
    for (TForm* form : Windows()) {
        SCOPED_TRACE(form->Name);
        // Comparing with an empty vector instead of calling empty() makes a failure print every
        // cut text.
        EXPECT_EQ(CutTexts(form), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FitAtDesktopFont, ::testing::Values(9.0, 13.5, 18.0, 24.0),
                         [](const auto& size) {
                             return std::to_string(static_cast<int>(size.param * 10)) + "dpt";
                         });

struct OnScreen {
    double points;
    int percent; // the largest quarter step at which every window fits
};

class FitOnTheScreen : public ::testing::TestWithParam<OnScreen> {};

// No window is larger than the screen's free area: where the desktop's font would make one so,
// the factor is lowered until every window fits; at 13.5 points every window fits already.
TEST_P(FitOnTheScreen, EveryWindowLiesWithinTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->availableGeometry() != QRect(0, 0, 1024, 768))
        GTEST_SKIP() << "needs the offscreen platform's screen of 1024 x 768 that ctest gives "
                        "this suite (QT_QPA_PLATFORM=offscreen:configfile=...)";
    const QRect area = screen->availableGeometry();
    FixtureTree drive{'t'};
    FixtureTree folder{0};
    folder.File("readme.txt", "Scourly 1.0\n");
    ScopedCwd cwd{folder.Root()};
    DesktopFont font(GetParam().points);
    ProgramWindows windows(false);
    EXPECT_EQ(Application->Scale(), GetParam().percent);
    for (TForm* form : Windows()) {
        SCOPED_TRACE(form->Name);
        form->Show();
        Pump();
        const QRect frame = form->Widget()->frameGeometry();
        EXPECT_TRUE(area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();
        // Its controls are whole within it.
        for (QWidget* child : form->Widget()->findChildren<QWidget*>()) {
            if (child->isWindow() || !child->isVisible()) continue;
            const QRect at(child->mapTo(form->Widget(), QPoint()), child->size());
            EXPECT_TRUE(form->Widget()->rect().contains(at)) << child->objectName().toStdString();
        }
        form->Widget()->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FitOnTheScreen,
                         ::testing::Values(OnScreen{13.5, 150}, OnScreen{18, 175},
                                           OnScreen{24, 175}),
                         [](const auto& size) {
                             return std::to_string(static_cast<int>(size.param.points * 10)) +
                                    "dpt";
                         });

} // namespace
