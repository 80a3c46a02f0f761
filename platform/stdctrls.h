// Standard controls: buttons, labels, edits, memos, check and radio buttons, group/combo/list boxes
#pragma once

#include <memory>

#include "classes.h"
#include "controls.h"

class QString;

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
    // Keeps the label's width and narrows its letters until the caption fits in it.
    void FitCaption();

protected:
    void ShowCaption() override;
};

class TGroupBox : public TWinControl {
public:
    TGroupBox(TForm* owner, const TLayout& layout);

protected:
    void ShowCaption() override;
};

// Text that keeps the bytes it was given until the user edits it.
class TTextControl : public TControl {
public:
    AnsiString Text() const;
    void SetText(const AnsiString& text);

protected:
    using TControl::TControl;
    void ShowCaption() override {}
    bool NamedByLabel() const override { return true; }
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
    // A longer line is shown as several of at most this many characters (UTF-16 units),
    // broken between words where it can, never inside a character; Lines keeps it whole.
    static constexpr int ShownLineLength = 1024;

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
