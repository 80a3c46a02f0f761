// The base of every control: its place, state, caption, hint and click.
#include "controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "application.h"
#include "forms.h"
#include "qtbridge.h"

QWidget* ParentWidget(TForm* owner, const TLayout& layout)
{
    return layout.Parent ? layout.Parent->Widget() : owner->Widget();
}

TControl::TControl(TForm* owner, const TLayout& layout, QWidget* widget)
    : widget_(widget), caption_(layout.Caption), owner_(owner),
      parent_(owner ? (layout.Parent ? layout.Parent : owner) : nullptr),
      left_(Scaled(layout.Left)), top_(Scaled(layout.Top)), width_(Scaled(layout.Width)),
      height_(Scaled(layout.Height)), hint_(layout.Hint), tabOrder_(layout.TabOrder)
{
    Name = layout.Name;
    if (parent_) parent_->controls_.push_back(this);
    // Tests find a control by its component name; a screen reader never hears it.
    widget_->setObjectName(QString::fromUtf8(Name.c_str()));
    // A right click opens the window's own menu, over every control alike.
    widget_->setContextMenuPolicy(Qt::NoContextMenu);
    if (!hint_.empty()) {
        widget_->setToolTip(Shown(hint_));
        // What the tooltip says is what a screen reader describes; a list would say nothing.
        widget_->setAccessibleDescription(Shown(hint_));
    }
    if (owner) {
        if (layout.Align == alClient && parent_) {
            left_ = top_ = 0;
            width_ = parent_->Width();
            height_ = parent_->Height();
        }
        widget_->setGeometry(left_, top_, width_, height_);
        widget_->setFocusPolicy(tabOrder_ >= 0 ? widget_->focusPolicy() : Qt::NoFocus);
        widget_->show();
    }
}

TControl::~TControl()
{
    if (parent_) std::erase(parent_->controls_, this);
    delete widget_;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    widget_->setGeometry(left, top, width, height);
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled && owner_ && owner_ != this) {
        // The window itself takes the focus from a control that loses it, so that keys such
        // as Escape reach the window.
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == widget_ || widget_->isAncestorOf(focus)))
            owner_->Widget()->setFocus(Qt::OtherFocusReason);
    }
    widget_->setEnabled(enabled);
}

void TControl::SetCaption(const AnsiString& caption)
{
    caption_ = caption;
    ShowCaption();
}

void TControl::ShowCaption()
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget_)) button->setText(Shown(caption_));
}

void TControl::SetLabel(TControl* label)
{
    widget_->setProperty("scourlyLabel", QVariant::fromValue<QObject*>(label->Widget()));
    if (auto* text = qobject_cast<QLabel*>(label->Widget())) text->setBuddy(widget_);
    if (!NamedByLabel()) return;
    QString name = Shown(label->Caption()).trimmed();
    const QString hint = Shown(Hint()).trimmed();
    // A number such as "1." says nothing by itself; the hint says what the field is for.
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }) &&
        !hint.isEmpty())
        name = hint.startsWith(name) ? hint : name + QLatin1Char(' ') + hint;
    widget_->setAccessibleName(name);
    if (auto* combo = qobject_cast<QComboBox*>(widget_); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

void TControl::SetAccessibleName(const AnsiString& name)
{
    widget_->setAccessibleName(Shown(name));
}

void TControl::SetAccessibleDescription(const AnsiString& description)
{
    widget_->setAccessibleDescription(Shown(description));
}

void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

void TControl::Click()
{
    if (enabled_) Fire(OnClick);
}

void TControl::Fire(const TNotifyEvent& handler)
{
    if (handler) Application->Dispatch([&] { handler(this); });
}

void TControl::Update()
{
    QCoreApplication::sendPostedEvents(widget_->window(), QEvent::UpdateRequest);
}

void TControl::BringToFront() { widget_->raise(); }
