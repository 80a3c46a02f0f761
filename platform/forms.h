// Windows: their border, icon, focus chain and window events, and the controls they own.
#pragma once

#include <chrono>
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
    // Marks the window as to be painted: by the next Update at once, else from the event loop.
    void Invalidate();
    // Paints what is pending now, the window's own OnPaint included.
    void Update() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnPaint;
    TKeyPressEvent OnKeyPress;
    // Folders dragged from a file manager; the window takes drops only with a handler.
    TDropFolderEvent OnDropFolder;

    // Called by the application right after the window is constructed.
    void DoCreate();
    // Called by the toolkit bridge.
    void KeyPressed(char key);
    void Exposed();
    void WindowExposed();
    // A box that was over the window closed: as Invalidate.
    void BoxClosedOver();
    void CloseRequested();
    bool FolderDropped(const AnsiString& folder);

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
    std::chrono::steady_clock::time_point echoUntil_{};
};
