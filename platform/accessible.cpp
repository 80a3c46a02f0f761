// What assistive technology is told of the windows, the combo boxes and the status fields.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>

#include "qtbridge.h"

namespace {

// A top-level window of ours is a frame; the toolkit calls a plain widget a filler.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

// The toolkit's combo box on this platform is named by its value; ours are named by their label
// when they have one, and a list-only one tells its value through its text.
class ComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && !Combo()->isEditable())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return Combo()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0) return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->isEditable())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        if (child->object() == Combo()->view()) return 0;
        if (Combo()->isEditable() && child->object() == Combo()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (Combo()->isEditable() && Combo()->lineEdit()->rect().contains(x, y)) return child(1);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return Combo()->isEditable() ? child(1) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && !widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        if (t == QAccessible::Name || t == QAccessible::Value)
            return Combo()->isEditable() ? Combo()->lineEdit()->text() : Combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        if (match & QAccessible::Label) {
            if (auto* label = LabelOf(widget()))
                if (auto* iface = QAccessible::queryAccessibleInterface(label))
                    relations.append({iface, QAccessible::Label});
        }
        return relations;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction()) return;
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The text of a list-only box: its value, read only.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        return Combo()->currentText().mid(start, end < 0 ? -1 : end - start);
    }
    int characterCount() const override { return static_cast<int>(Combo()->currentText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }
};

// A radio button in a group box. The toolkit has the box label each button, and a screen reader
// reads a button's label as the name of its group, after the box it has already read on the way
// in: the box is the group, and the button is named by its own caption.
class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QRadioButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton)
    {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QRadioButton* Button() const { return static_cast<QRadioButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Button()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Button()->isChecked();
        state.pressed = Button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled()) return;
        if (action == toggleAction() || action == pressAction())
            Button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        QWidget* box = qobject_cast<QGroupBox*>(widget()->parentWidget());
        relations.removeIf([box](const auto& relation) {
            return box && relation.second == QAccessible::Label && relation.first->object() == box;
        });
        return relations;
    }
};

// A field that shows the end of its text is read as the whole text, as the toolkit reads a
// label that shows all of it.
class PartlyShownAccessible : public QAccessibleWidget {
public:
    PartlyShownAccessible(QWidget* widget, const PartlyShown* text)
        : QAccessibleWidget(widget, QAccessible::StaticText), text_(text)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return text_->WholeText();
        return QAccessibleWidget::text(t);
    }

private:
    const PartlyShown* text_;
};

// The text of a message box. The box is described by it, and it labels the box: a screen reader
// reads a label that labels nothing as a part of the box, and would read the text twice.
class BoxTextAccessible : public QAccessibleWidget {
public:
    explicit BoxTextAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled)
            if (auto* box = QAccessible::queryAccessibleInterface(widget()->window()))
                relations.append({box, QAccessible::Labelled});
        return relations;
    }
};

// The toolkit's list counts only its lines as its children, not the widgets it is drawn in nor
// its scroll bars. Were they to name the list as their parent, a screen reader that asks where
// they are among its children would be told nowhere, and the toolkit would complain each time:
// they stay outside the tree, as the list leaves them.
class OutsideAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessibleInterface* parent() const override { return nullptr; }
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() && qobject_cast<QAbstractItemView*>(widget->parentWidget()))
        return new OutsideAccessible(widget);
    if (auto* partly = dynamic_cast<const PartlyShown*>(widget))
        return new PartlyShownAccessible(widget, partly);
    if (className == QLatin1String("QComboBox"))
        return new ComboAccessible(static_cast<QComboBox*>(widget));
    if (className == QLatin1String("QRadioButton"))
        return new RadioAccessible(static_cast<QRadioButton*>(widget));
    if (className == QLatin1String("QLabel") && widget->property(kBoxTextProperty).toBool())
        return new BoxTextAccessible(static_cast<QLabel*>(widget));
    if (className == QLatin1String("QWidget") && FormOf(widget) && widget->isWindow())
        return new WindowAccessible(widget);
    // The toolkit calls a plain frame a border, which reaches a screen reader as a frame: a
    // nameless window inside the window. A panel groups controls; a bevel is a line.
    if (className == QLatin1String("QFrame") && FormOf(widget)) {
        const QFrame::Shape shape = static_cast<QFrame*>(widget)->frameShape();
        const bool line = shape == QFrame::HLine || shape == QFrame::VLine;
        return new QAccessibleWidget(widget, line ? QAccessible::Separator : QAccessible::Pane);
    }
    return nullptr;
}

} // namespace

void InstallAccessibility() { QAccessible::installFactory(Factory); }

QWidget* LabelOf(QWidget* widget)
{
    return static_cast<QWidget*>(widget->property("scourlyLabel").value<QObject*>());
}
