// Popup menus and their items.
#pragma once

#include <vector>

#include "controls.h"

// Each item adds its action to the menu's widget and itself to the menu's list, and a triggered
// action comes back through Click to OnClick. Items must be destroyed before their menu, whose
// widget would otherwise delete their actions first.
class QAction;
class QMenu;

class TPopupMenu;

class TMenuItem : public TComponent {
public:
    // A shortCut of 112 to 123 becomes F1 to F12, so 116 gives F5; others set none.
    TMenuItem(TPopupMenu* menu, const char* name, const AnsiString& caption, int shortCut = 0);
    ~TMenuItem() override;
    const AnsiString& Caption() const { return caption_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    // Goes through Enabled, as choosing the item does.
    void Click();

    TNotifyEvent OnClick;

    QAction* Action() const { return action_; }

private:
    AnsiString caption_;
    bool enabled_ = true;
    // Put back on the action at each trigger, as the toolkit toggles it.
    bool checked_ = false;
    QAction* action_;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TComponent {
public:
    TPopupMenu(TForm* owner, const char* name);
    ~TPopupMenu() override;
    const std::vector<TMenuItem*>& Items() const { return items_; }
    // With paCenter, x is the menu's middle; with paRight, its right edge.
    TPopupAlignment Alignment = paLeft;
    // Runs OnPopup, then opens the menu at the screen position.
    void Popup(int x, int y);

    TNotifyEvent OnPopup;

    QMenu* Menu() const { return menu_; }

private:
    TForm* owner_;
    QMenu* menu_;
    std::vector<TMenuItem*> items_;
    friend class TMenuItem;
};
