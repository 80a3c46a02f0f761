// What a screen reader hears of the three windows: names, descriptions, labels and roles.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "application.h"
#include "fixture.h"
#include "runstate.h"
#include "testwindows.h"

namespace {

QAccessibleInterface* Accessible(TControl* control)
{
    return QAccessible::queryAccessibleInterface(control->Widget());
}

std::string Text(TControl* control, QAccessible::Text which)
{
    QAccessibleInterface* iface = Accessible(control);
    return iface ? iface->text(which).toStdString() : "(no interface)";
}

class Accessibility : public ::testing::Test {
protected:
    FixtureTree drive{'t'};
    ProgramWindows windows;
};

struct Heard {
    TControl* (*control)();
    const char* name;
    const char* description;
};

#define MAIN(field) [] { return static_cast<TControl*>(Form1->field); }
#define LIST(field) [] { return static_cast<TControl*>(ListForm->field); }
#define ABOUT(field) [] { return static_cast<TControl*>(AboutForm->field); }

TEST_F(Accessibility, ControlsAreNamedAsTheUserReadsThemAndDescribedByTheirHints)
{
    const Heard table[] = {
        // Fields whose text is content: their label and hint.
        {MAIN(ComboBox1), "1. File to find", "File to find "},
        {MAIN(Edit3), "2. file to find", "2. file to find"},
        {MAIN(Edit1), "3. file to find", "3. file to find"},
        {MAIN(Edit2), "4. file to find", "4. file to find"},
        {MAIN(DriveComboBox1), "Drive", "Chose drive"},
        // Buttons and boxes keep their captions.
        {MAIN(StartButton), "Start Searching", "Start the search"},
        {MAIN(ExitButton), "Quit", "Quit Scourly"},
        {MAIN(RadioButton2), "Find non-stop", "Find all and don't delete"},
        {MAIN(CheckBox1), "Show files when searching",
         "If checked then show files, else just show directories"},
        {MAIN(Label1), "1.", ""},
        {MAIN(GroupBox2), " Find and delete ", ""},
        {LIST(OkButton), "Cancel", ""},
        {LIST(Button1), "Clear", "Clear searchlist"},
        {LIST(Label5), "DiskSize before:", ""},
        // A list is named for what it holds; its hint tells the keyboard's way too.
        {LIST(ListBox1), "Search list", "Double click on line/path, or press Enter on it"},
        {ABOUT(Button1), "Cancel", ""},
        {ABOUT(memo1), "Read this", "Read this"},
        {ABOUT(Label1), "Scourly Version 1.0", ""},
    };
    for (const Heard& row : table) {
        TControl* control = row.control();
        SCOPED_TRACE(control->Name);
        EXPECT_EQ(Text(control, QAccessible::Name), row.name);
        EXPECT_EQ(Text(control, QAccessible::Description), row.description);
    }
}

TEST_F(Accessibility, NoComponentNameIsReadAloud)
{
    for (TForm* form : {static_cast<TForm*>(Form1), static_cast<TForm*>(AboutForm),
                        static_cast<TForm*>(ListForm)}) {
        for (QWidget* widget : form->Widget()->findChildren<QWidget*>()) {
            if (widget->objectName().isEmpty()) continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(iface, nullptr);
            SCOPED_TRACE(widget->objectName().toStdString());
            EXPECT_NE(iface->text(QAccessible::Description), widget->objectName());
            EXPECT_NE(iface->text(QAccessible::Name), widget->objectName());
        }
    }
}

TEST_F(Accessibility, TheFieldsShowTheirTextAsTheirValue)
{
    Form1->ComboBox1->SetText("*.tmp");
    EXPECT_EQ(Text(Form1->ComboBox1, QAccessible::Value), "*.tmp");
    QAccessibleInterface* drives = Accessible(Form1->DriveComboBox1);
    ASSERT_NE(drives->textInterface(), nullptr);
    EXPECT_EQ(drives->textInterface()->text(0, -1).toStdString(), Form1->DriveComboBox1->Text());
    // The list of a combo box is its first child, its field the second.
    ASSERT_EQ(drives->childCount(), 1);
    EXPECT_EQ(drives->child(0)->role(), QAccessible::List);
    ASSERT_EQ(Accessible(Form1->ComboBox1)->childCount(), 2);
    EXPECT_EQ(Accessible(Form1->ComboBox1)->child(1)->role(), QAccessible::EditableText);
}

std::vector<std::string> LabelsOf(TControl* control)
{
    std::vector<std::string> labels;
    for (const auto& [label, relation] : Accessible(control)->relations(QAccessible::Label))
        labels.push_back(label->text(QAccessible::Name).toStdString());
    return labels;
}

TEST_F(Accessibility, EachFigureIsLabelledByTheLabelBesideIt)
{
    ListForm->Show();
    Pump();
    const std::pair<TControl*, const char*> figures[] = {
        {ListForm->StatusBar1, "Found:"},
        {ListForm->StatusBar2, "Deletet:"},
        {ListForm->StatusBar3, "DiskSize before:"},
        {ListForm->StatusBar4, "DiskSize after...:"},
        {ListForm->StatusBar5, "Total change....:"},
    };
    for (auto [figure, label] : figures) {
        SCOPED_TRACE(figure->Name);
        EXPECT_EQ(LabelsOf(figure), std::vector<std::string>{label});
        // The figure itself is read as the number it shows.
        EXPECT_EQ(Text(figure, QAccessible::Name), static_cast<TStatusBar*>(figure)->SimpleText());
    }
    EXPECT_EQ(LabelsOf(Form1->Edit3), (std::vector<std::string>{"2.", " Find and delete "}));
    EXPECT_EQ(LabelsOf(Form1->ComboBox1), std::vector<std::string>{"1."});
    EXPECT_EQ(LabelsOf(Form1->DriveComboBox1), std::vector<std::string>{" Drive "});
}

// A screen reader names a radio button's group by the button's label, after the box it reads on
// the way into the group: the box around the buttons names them once, as their group.
TEST_F(Accessibility, TheRadioButtonsAreGroupedByTheirBoxAndLabelledByNothing)
{
    for (TRadioButton* radio : {Form1->RadioButton1, Form1->RadioButton2}) {
        SCOPED_TRACE(radio->Name);
        QAccessibleInterface* iface = Accessible(radio);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton);
        EXPECT_EQ(LabelsOf(radio), std::vector<std::string>{});
        ASSERT_NE(iface->parent(), nullptr);
        EXPECT_EQ(iface->parent()->object(), Form1->GroupBox4->Widget());
        EXPECT_EQ(iface->parent()->text(QAccessible::Name).toStdString(), " Search options ");
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_EQ(iface->state().checked, radio->Checked());
    }
    EXPECT_EQ(Text(Form1->RadioButton2, QAccessible::Name), "Find non-stop");
    // Toggled through the interface, as a screen reader's user does.
    QAccessibleActionInterface* action = Accessible(Form1->RadioButton2)->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(Form1->RadioButton2->Checked());
    EXPECT_FALSE(Form1->RadioButton1->Checked());
    EXPECT_TRUE(Accessible(Form1->RadioButton2)->state().checked);
}

TEST_F(Accessibility, TheWindowsAreFrames)
{
    for (TForm* form : {static_cast<TForm*>(Form1), static_cast<TForm*>(AboutForm),
                        static_cast<TForm*>(ListForm)}) {
        SCOPED_TRACE(form->Name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(form->Widget());
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Window);
        EXPECT_EQ(iface->text(QAccessible::Name), form->Widget()->windowTitle());
    }
}

// A screen reader takes the nearest frame above a control for its window: a panel or a bevel
// read as a frame would be a nameless window inside the window.
TEST_F(Accessibility, PanelsAreGroupsAndBevelsAreLinesNotFrames)
{
    const struct {
        TControl* control;
        QAccessible::Role role;
    } cases[] = {
        {ListForm->Panel1, QAccessible::Pane},       {ListForm->Panel2, QAccessible::Pane},
        {ListForm->Panel3, QAccessible::Pane},       {AboutForm->Panel1, QAccessible::Pane},
        {AboutForm->Bevel1, QAccessible::Separator}, {AboutForm->Bevel2, QAccessible::Separator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->Name);
        QAccessibleInterface* iface = Accessible(c.control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
    }
}

// A screen reader that hears of a field's caret before its focus takes the field for the place
// it is at already, and never reads its label. The toolkit tells the focus once the focus has
// changed, so the field's caret and selection must not move before then.
TEST_F(Accessibility, TabIntoAFieldMovesItsCaretOnlyAfterTheFocusAndStillSelectsItsText)
{
    Form1->Edit3->SetText("*.bak");
    Form1->Widget()->activateWindow();
    Form1->ComboBox1->Widget()->setFocus(Qt::OtherFocusReason);
    Pump();
    auto* field = static_cast<QLineEdit*>(Form1->Edit3->Widget());
    std::vector<std::string> order;
    QObject context;
    QObject::connect(qApp, &QApplication::focusChanged, &context, [&](QWidget*, QWidget* now) {
        if (now == field) order.push_back("focus");
    });
    QObject::connect(field, &QLineEdit::selectionChanged, &context,
                     [&] { order.push_back("selection"); });
    QObject::connect(field, &QLineEdit::cursorPositionChanged, &context,
                     [&] { order.push_back("caret"); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Pump();
    ASSERT_EQ(QApplication::focusWidget(), field);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "focus") << ::testing::PrintToString(order);
    EXPECT_EQ(field->selectedText(), "*.bak");
}

} // namespace

namespace {

// Where the accessible tree under iface is not the same read downwards and upwards: a child
// whose parent is another, an object that its parent does not count among its children.
void Inconsistent(QAccessibleInterface* iface, std::vector<std::string>& out, int depth = 0)
{
    const auto describe = [](QAccessibleInterface* node) {
        QObject* object = node->object();
        return std::to_string(node->role()) + " " + node->text(QAccessible::Name).toStdString() +
               " (" + (object ? object->metaObject()->className() : "item") + " " +
               (object ? object->objectName().toStdString() : "") + ")";
    };
    for (int i = 0; i < iface->childCount() && depth < 6; ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child) {
            out.push_back(describe(iface) + ": no child " + std::to_string(i));
            continue;
        }
        if (child->parent() != iface) out.push_back(describe(child) + ": another parent");
        if (iface->indexOfChild(child) != i) out.push_back(describe(child) + ": index");
        Inconsistent(child, out, depth + 1);
    }
}

} // namespace

TEST_F(Accessibility, EveryObjectIsAChildOfItsParent)
{
    ListForm->ListBox1->Items()->Add("T:\\a.tmp");
    ListForm->Show();
    Pump();
    for (TForm* form : {static_cast<TForm*>(Form1), static_cast<TForm*>(AboutForm),
                        static_cast<TForm*>(ListForm)}) {
        SCOPED_TRACE(form->Name);
        std::vector<std::string> wrong;
        Inconsistent(QAccessible::queryAccessibleInterface(form->Widget()), wrong);
        // Upwards from every widget, as a screen reader that is told of a widget asks.
        for (QWidget* widget : form->Widget()->findChildren<QWidget*>()) {
            if (widget->isWindow()) continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            QAccessibleInterface* parent = iface ? iface->parent() : nullptr;
            if (parent && parent->indexOfChild(iface) < 0)
                wrong.push_back(widget->metaObject()->className() + std::string(" ") +
                                widget->objectName().toStdString() + ": not among the children");
        }
        EXPECT_EQ(wrong, std::vector<std::string>{});
    }
}
