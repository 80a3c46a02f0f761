// Extended controls: panels, bevels, images and status fields.
#pragma once

#include <cstdint>
#include <memory>

#include "controls.h"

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

// A sunken one-line text field. Updating paints the newest text within one display frame
// and costs nothing when the text did not change.
class TStatusBar : public TControl {
public:
    TStatusBar(TForm* owner, const TLayout& layout);
    ~TStatusBar() override;
    void SetTextBuf(const AnsiString& text);
    const AnsiString& SimpleText() const { return text_; }
    // Changes with every change of the text.
    std::uint64_t TextVersion() const { return version_; }
    // As SetTextBuf, for a text whose first same bytes are those of the text of version: where
    // the text is still that one, only the rest is copied, so that a text megabytes long costs
    // what changed in it.
    void SetTextTail(const AnsiString& text, std::size_t same, std::uint64_t version);
    void Update() override;

protected:
    void ShowCaption() override {}

private:
    void Paint();
    struct Painter;
    void Changed();
    AnsiString text_;
    std::uint64_t version_ = 0;
    bool dirty_ = false;
    std::unique_ptr<Painter> painter_;
};

class TImage : public TControl {
public:
    TImage(TForm* owner, const TLayout& layout);
    void SetPicture(TXpm xpm);

protected:
    void ShowCaption() override {}
};
