// Windows and controls. Each object owns its state; the toolkit widget is only its view.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "classes.h"

class QObject;
class QString;
class QWidget;
class QAction;
class QMenu;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

// Binds a member handler of a window, the way a stored layout names its handlers.
template <class W> TNotifyEvent Bind(W* window, void (W::*handler)(TObject*))
{
    return [window, handler](TObject* sender) { (window->*handler)(sender); };
}

class TForm;
class TWinControl;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// One row of a control table: what every control is created with.
struct TLayout {
    const char* Name = "";
    TWinControl* Parent = nullptr; // nullptr: the window itself
    int Left = 0, Top = 0, Width = 0, Height = 0;
    AnsiString Caption;
    AnsiString Hint; // shown as a tooltip when not empty
    int TabOrder = -1;
    TAlign Align = alNone;
};

class TComponent : public TObject {
public:
    AnsiString Name;
};

class TControl : public TComponent {
public:
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    TForm* Owner() const { return owner_; }
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    const AnsiString& Hint() const { return hint_; }
    int TabOrder() const { return tabOrder_; }

    // Goes through Enabled, as a user's click does.
    void Click();
    // Paints what is pending now.
    virtual void Update();
    void BringToFront();

    TNotifyEvent OnClick;

    QWidget* Widget() const { return widget_; }

protected:
    TControl(TForm* owner, const TLayout& layout, QWidget* widget);
    virtual void ShowCaption();
    void Fire(const TNotifyEvent& handler);

    QWidget* widget_;
    AnsiString caption_;

private:
    TForm* owner_;
    TWinControl* parent_;
    int left_, top_, width_, height_;
    bool enabled_ = true;
    bool visible_ = true;
    AnsiString hint_;
    int tabOrder_;
    friend class TWinControl;
    friend class TForm;
};

class TWinControl : public TControl {
public:
    const std::vector<TControl*>& Controls() const { return controls_; }

protected:
    using TControl::TControl;

private:
    std::vector<TControl*> controls_;
    friend class TControl;
    friend class TForm;
};

class TButton : public TControl {
public:
    TButton(TForm* owner, const TLayout& layout);
};

class TLabel : public TControl {
public:
    TLabel(TForm* owner, const TLayout& layout);
    // A bold caption of the given pixel height (the about window's title).
    void SetFont(int pixelHeight, bool bold);
    void AutoSize();

protected:
    void ShowCaption() override;
};

class TGroupBox : public TWinControl {
public:
    TGroupBox(TForm* owner, const TLayout& layout);

protected:
    void ShowCaption() override;
};

class TPanel : public TWinControl {
public:
    TPanel(TForm* owner, const TLayout& layout);

protected:
    void ShowCaption() override {}
};

// A line along its top edge.
class TBevel : public TControl {
public:
    TBevel(TForm* owner, const TLayout& layout);

protected:
    void ShowCaption() override {}
};

// Text that keeps the bytes it was given until the user edits it.
class TTextControl : public TControl {
public:
    AnsiString Text() const;
    void SetText(const AnsiString& text);

protected:
    using TControl::TControl;
    void ShowCaption() override {}
    virtual QString ShownText() const = 0;
    virtual void ShowText(const QString& text) = 0;

private:
    AnsiString bytes_;
};

class TEdit : public TTextControl {
public:
    TEdit(TForm* owner, const TLayout& layout);

protected:
    QString ShownText() const override;
    void ShowText(const QString& text) override;
};

// An editable text field with a drop-down list; OnClick comes when the user picks an item,
// after which the field shows the picked item.
class TComboBox : public TTextControl {
public:
    TComboBox(TForm* owner, const TLayout& layout);
    ~TComboBox() override;
    TStrings* Items() const { return items_.get(); }

protected:
    QString ShownText() const override;
    void ShowText(const QString& text) override;

private:
    std::unique_ptr<TStrings> items_;
};

// A list-only drop-down of the drives, with the drive of the current directory selected.
class TDriveComboBox : public TControl {
public:
    TDriveComboBox(TForm* owner, const TLayout& layout);
    ~TDriveComboBox() override;
    TStrings* Items() const { return items_.get(); }
    // The selected drive's letter, lower case.
    char Drive() const;
    void SetDrive(char letter);
    AnsiString Text() const;
    // A list-only box keeps its selection: the drive picked stays the drive reported.
    void SetText(const AnsiString&) {}

protected:
    void ShowCaption() override {}

private:
    std::unique_ptr<TStrings> items_;
};

class TButtonControl : public TControl {
public:
    bool Checked() const;
    void SetChecked(bool checked);

protected:
    using TControl::TControl;
};

class TRadioButton : public TButtonControl {
public:
    TRadioButton(TForm* owner, const TLayout& layout);
};

class TCheckBox : public TButtonControl {
public:
    TCheckBox(TForm* owner, const TLayout& layout);
};

// A sunken one-line text field. Updating paints the newest text within one display frame
// and costs nothing when the text did not change.
class TStatusBar : public TControl {
public:
    TStatusBar(TForm* owner, const TLayout& layout);
    ~TStatusBar() override;
    void SetTextBuf(const AnsiString& text);
    const AnsiString& SimpleText() const { return text_; }
    void Update() override;

protected:
    void ShowCaption() override {}

private:
    void Paint();
    struct Painter;
    AnsiString text_;
    bool dirty_ = false;
    std::unique_ptr<Painter> painter_;
};

class TListBox : public TControl {
public:
    TListBox(TForm* owner, const TLayout& layout);
    ~TListBox() override;
    TStrings* Items() const { return items_.get(); }
    // -1 when no line is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);
    void DblClick();

    TNotifyEvent OnDblClick;

protected:
    void ShowCaption() override {}

private:
    std::unique_ptr<TStrings> items_;
};

// A read-only multi-line text box with a vertical scroll bar and wrapped lines.
class TMemo : public TControl {
public:
    TMemo(TForm* owner, const TLayout& layout);
    ~TMemo() override;
    TStrings* Lines() const { return lines_.get(); }
    // Lines()->LoadFromFile for a file of at most maxBytes; false for a longer one, which is
    // read no further than that and leaves the content as it was.
    bool LoadFromFile(const AnsiString& fileName, std::size_t maxBytes);

protected:
    void ShowCaption() override {}

private:
    std::unique_ptr<TStrings> lines_;
};

using TXpm = const char* const*;

class TImage : public TControl {
public:
    TImage(TForm* owner, const TLayout& layout);
    void SetPicture(TXpm xpm);

protected:
    void ShowCaption() override {}
};

class TPopupMenu;

class TMenuItem : public TComponent {
public:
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
    bool checked_ = false;
    QAction* action_;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TComponent {
public:
    TPopupMenu(TForm* owner, const char* name);
    ~TPopupMenu() override;
    const std::vector<TMenuItem*>& Items() const { return items_; }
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

constexpr int ofReadOnly = 0x1;

class TOpenDialog : public TComponent {
public:
    TOpenDialog(TForm* owner, const char* name);
    AnsiString Title;
    AnsiString FileName;
    AnsiString DefaultExt;
    AnsiString Filter; // "description|mask|description|mask"
    int FilterIndex = 0;
    int Options = 0;
    // Runs the modal dialog; true when the user confirmed a name, which is then in FileName.
    bool Execute();

private:
    TForm* owner_;
};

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

    // Creates a control owned by this window, from its row of the control table.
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
    void WatchWindow();
    std::vector<std::unique_ptr<TComponent>> owned_;
    QObject* events_ = nullptr;
    bool paintPending_ = false;
};
