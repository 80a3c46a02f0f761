// Extended controls: panels, bevels, images and status fields.
#include "extctrls.h"

#include <QAccessible>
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
// A walk pumps the event loop every few milliseconds, so a frame timer of this length still
// paints within one display frame.
constexpr int kFrameMs = 12;

// What the label is handed for a text: a path of megabytes would be laid out whole for every
// frame, though only its start fits. A start of printable ASCII with a letter in it keeps its
// order and its glyphs whatever follows, as no character of it is right-to-left, and the
// paragraph is left-to-right from its first letter; once it is wider than the label, the rest
// is clipped anyway. A screen reader reads the whole text.
QString Visible(const AnsiString& text, const QLabel& label)
{
    const auto width = static_cast<std::size_t>(std::max(label.width(), 1));
    const std::size_t cut = std::max<std::size_t>(256, 2 * width);
    if (text.size() <= cut || QAccessible::isActive()) return Shown(text);
    bool letter = false;
    for (std::size_t i = 0; i < cut; ++i) {
        const char c = text[i];
        if (c < 0x20 || c > 0x7E) return Shown(text);
        letter = letter || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    if (!letter) return Shown(text);
    QString start = QString::fromLatin1(text.data(), static_cast<qsizetype>(cut));
    const QFontMetrics metrics = label.fontMetrics();
    if (metrics.horizontalAdvance(start) <= label.width() + 2 * metrics.maxWidth())
        return Shown(text);
    return start;
}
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
    label->setIndent(2);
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
    label->setText(Visible(text_, *label));
    if (label->isVisible()) label->repaint();
}
