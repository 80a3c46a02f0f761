// Extended controls: panels, bevels, images and status fields.
#include "extctrls.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "qtbridge.h"

TPanel::TPanel(TForm* owner, const TLayout& layout)
    : TWinControl(owner, layout, new QFrame(ParentWidget(owner, layout)))
{
    auto* frame = static_cast<QFrame*>(widget_);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
}

TBevel::TBevel(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QFrame(ParentWidget(owner, layout)))
{
    auto* frame = static_cast<QFrame*>(widget_);
    frame->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    frame->setGeometry(Left(), Top(), Width(), Scaled(2));
}

// ---------------------------------------------------------------------------------------------
// Image

TImage::TImage(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QLabel(ParentWidget(owner, layout)))
{
}

void TImage::SetPicture(TXpm xpm)
{
    QPixmap pixmap(xpm);
    if (Scaled(pixmap.width()) != pixmap.width())
        pixmap = pixmap.scaled(Scaled(pixmap.width()), Scaled(pixmap.height()), Qt::KeepAspectRatio,
                               Qt::SmoothTransformation);
    static_cast<QLabel*>(widget_)->setPixmap(pixmap);
    SetBounds(Left(), Top(), pixmap.width(), pixmap.height());
}

// ---------------------------------------------------------------------------------------------
// Status fields

namespace {
// A walk pumps the event loop every few milliseconds, so a frame timer of this length still
// paints within one display frame.
constexpr int kFrameMs = 12;
} // namespace

// No clock is read per text: a paint starts the frame, and the frame's end is the timer's.
struct TStatusBar::Painter {
    QTimer frame;
    bool due = true;                     // a frame has passed since the last paint
    std::optional<AnsiString> painted{}; // what the field shows
};

TStatusBar::TStatusBar(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QLabel(ParentWidget(owner, layout))),
      painter_(std::make_unique<Painter>())
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setIndent(Scaled(2));
    label->setAutoFillBackground(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    painter_->frame.setSingleShot(true);
    QObject::connect(&painter_->frame, &QTimer::timeout, [this] {
        painter_->due = true;
        if (dirty_) Paint();
    });
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetTextBuf(const AnsiString& text)
{
    if (text == text_) return;
    text_ = text;
    dirty_ = true;
    // Painted by the next Update, or else from the event loop.
    if (painter_->due && !painter_->frame.isActive()) painter_->frame.start(0);
}

void TStatusBar::Update()
{
    if (dirty_ && painter_->due) Paint();
}

void TStatusBar::Paint()
{
    dirty_ = false;
    // A text changed and changed back before it was painted shows nothing new.
    if (painter_->painted && *painter_->painted == text_) return;
    painter_->painted = text_;
    painter_->due = false;
    painter_->frame.start(kFrameMs);
    auto* label = static_cast<QLabel*>(widget_);
    label->setText(Shown(text_));
    if (label->isVisible()) label->repaint();
}
