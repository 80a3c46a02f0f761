// Extended controls: panels, bevels, images and status fields.
#include "extctrls.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <chrono>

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
    frame->setGeometry(Left(), Top(), Width(), 2);
}

// ---------------------------------------------------------------------------------------------
// Image

TImage::TImage(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QLabel(ParentWidget(owner, layout)))
{
}

void TImage::SetPicture(TXpm xpm)
{
    const QPixmap pixmap(xpm);
    static_cast<QLabel*>(widget_)->setPixmap(pixmap);
    SetBounds(Left(), Top(), pixmap.width(), pixmap.height());
}

// ---------------------------------------------------------------------------------------------
// Status fields

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::milliseconds(16);
} // namespace

struct TStatusBar::Painter {
    QTimer timer;
    Clock::time_point last{};
};

TStatusBar::TStatusBar(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QLabel(ParentWidget(owner, layout))),
      painter_(std::make_unique<Painter>())
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setIndent(2);
    label->setAutoFillBackground(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    painter_->timer.setSingleShot(true);
    QObject::connect(&painter_->timer, &QTimer::timeout, [this] { Paint(); });
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetTextBuf(const AnsiString& text)
{
    if (text == text_) return;
    text_ = text;
    dirty_ = true;
    if (!painter_->timer.isActive()) {
        const auto wait = kFrame - (Clock::now() - painter_->last);
        painter_->timer.start(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    }
}

void TStatusBar::Update()
{
    if (dirty_ && Clock::now() - painter_->last >= kFrame) Paint();
}

void TStatusBar::Paint()
{
    painter_->timer.stop();
    dirty_ = false;
    painter_->last = Clock::now();
    auto* label = static_cast<QLabel*>(widget_);
    label->setText(Shown(text_));
    if (label->isVisible()) label->repaint();
}
