// Popup menus and their items.
#include "menus.h"

#include <QAction>
#include <QMenu>

#include "application.h"
#include "forms.h"
#include "qtbridge.h"

TMenuItem::TMenuItem(TPopupMenu* menu, const char* name, const AnsiString& caption, int shortCut)
    : caption_(caption), action_(new QAction(menu->Menu()))
{
    Name = name;
    if (caption == "-") {
        action_->setSeparator(true);
    } else {
        action_->setText(Shown(caption));
        if (shortCut >= 112 && shortCut <= 123) {
            action_->setShortcut(QKeySequence(Qt::Key_F1 + (shortCut - 112)));
            action_->setShortcutContext(Qt::WindowShortcut);
            // Shortcuts work while the menu is closed, from anywhere in the window.
            menu->owner_->Widget()->addAction(action_);
        }
    }
    menu->Menu()->addAction(action_);
    menu->items_.push_back(this);
    QObject::connect(action_, &QAction::triggered, [this] {
        // The check mark is the program's to set, never the toolkit's.
        action_->setChecked(checked_);
        Click();
    });
}

TMenuItem::~TMenuItem() { delete action_; }

void TMenuItem::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    action_->setEnabled(enabled);
}

void TMenuItem::SetChecked(bool checked)
{
    checked_ = checked;
    action_->setCheckable(checked);
    action_->setChecked(checked);
}

void TMenuItem::Click()
{
    if (enabled_ && OnClick) Application->Dispatch([this] { OnClick(this); });
}

TPopupMenu::TPopupMenu(TForm* owner, const char* name) : owner_(owner), menu_(new QMenu)
{
    Name = name;
    ApplyWindowFont(menu_);
    menu_->setObjectName(QString::fromUtf8(name));
}

// Its items were created after it and are destroyed before it.
TPopupMenu::~TPopupMenu() { delete menu_; }

void TPopupMenu::Popup(int x, int y)
{
    if (OnPopup) OnPopup(this);
    QPoint at(x, y);
    if (Alignment == paCenter) at.rx() -= menu_->sizeHint().width() / 2;
    if (Alignment == paRight) at.rx() -= menu_->sizeHint().width();
    menu_->popup(at);
}
