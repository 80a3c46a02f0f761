// Windows: their border, icon, focus chain and window events, and the controls they own.
#pragma once

#include <memory>
#include <vector>

#include "controls.h"

class QObject;
class TPopupMenu;

enum TBorderStyle { bsSizeable, bsSingle, bsDialog };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TPosition { poDesigned, poScreenCenter };

class TForm : public TWinControl {
public:
    ~TForm() override;

    void SetClientSize(int width, int height);
    void SetBorder(TBorderStyle style, int borderIcons);
    TPosition Position = poDesigned;
    void SetIcon(TXpm xpm);
    TPopupMenu* PopupMenu = nullptr;
    bool KeyPreview = false;

    void Show();
    // The control that has the window's focus, or null when the window itself has it.
    TControl* ActiveControl() const;
    // The main window asks the application to end; any other window hides.
    void Close();
    // Runs OnPaint now.
    void Paint();
    void Update() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnPaint;
    TKeyPressEvent OnKeyPress;

    // Called by the application right after the window is constructed.
    void DoCreate();
    // Called by the toolkit bridge.
    void KeyPressed(char key);
    void Exposed();
    void CloseRequested();

    // Creates a control owned by this window, from its block of the stored layout.
    template <class T> T* Create(const TLayout& layout)
    {
        auto control = std::make_unique<T>(this, layout);
        T* raw = control.get();
        owned_.push_back(std::move(control));
        return raw;
    }
    // Creates any other component owned by this window (menus, menu items, dialogs).
    template <class T, class... Args> T* Own(Args&&... args)
    {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        owned_.push_back(std::move(component));
        return raw;
    }
    // Links the focus chain in the order of the tab orders, each container in its turn.
    void ApplyTabOrder();

protected:
    explicit TForm(const char* name);

private:
    void ShowCaption() override;
    void WatchWindow(bool create);
    std::vector<std::unique_ptr<TComponent>> owned_;
    std::vector<QWidget*> tabChain_;
    bool shownBefore_ = false;
    QObject* events_ = nullptr;
    bool paintPending_ = false;
};
