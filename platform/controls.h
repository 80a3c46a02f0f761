// The base of every control: objects, components, controls and the controls that hold others.
#pragma once

#include <functional>
#include <vector>

#include "sysutils.h"

class QWidget;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;
// A host folder dropped on a window; true when the window took it.
using TDropFolderEvent = std::function<bool(TObject* sender, const AnsiString& folder)>;

// Binds a member handler of a window, the way a stored layout names its handlers.
template <class W> TNotifyEvent Bind(W* window, void (W::*handler)(TObject*))
{
    return [window, handler](TObject* sender) { (window->*handler)(sender); };
}

class TForm;
class TWinControl;

using TXpm = const char* const*;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// What every control is created with: one block of a window's stored layout.
struct TLayout {
    const char* Name = "";
    TWinControl* Parent = nullptr; // nullptr: the window itself
    int Left = 0, Top = 0, Width = 0, Height = 0;
    AnsiString Caption{};
    AnsiString Hint{}; // shown as a tooltip when not empty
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
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    const AnsiString& Hint() const { return hint_; }
    int TabOrder() const { return tabOrder_; }

    // The label beside the control, for a screen reader: the control is labelled by it, and a
    // field whose text is content is named after it.
    void SetLabel(TControl* label);
    // For a screen reader: the name of a control that no label names, and what it is told of
    // the control beyond its hint.
    void SetAccessibleName(const AnsiString& name);
    void SetAccessibleDescription(const AnsiString& description);
    // Gives the control the focus of its window, which it has once the window is active.
    void SetFocus();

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
    // A field whose text is content, which its own text cannot name.
    virtual bool NamedByLabel() const { return false; }
    void Fire(const TNotifyEvent& handler);

    QWidget* widget_;
    AnsiString caption_;

private:
    TForm* owner_;
    TWinControl* parent_;
    int left_, top_, width_, height_;
    bool enabled_ = true;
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
