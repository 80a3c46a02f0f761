// Extended controls: panels, bevels, images and status fields.
#include "extctrls.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <string_view>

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

// The display form of the last characters of a byte string, at most chars of them; cut tells
// whether anything was left out before them. The rest of the string is never read: a path
// thousands of folders deep costs what a short one does.
QString DisplayTail(const AnsiString& bytes, std::size_t chars, bool& cut)
{
    // No character takes more than four bytes. A byte that continues one begins none, and
    // nothing continues past three of them.
    std::size_t from = bytes.size() > 4 * chars + 4 ? bytes.size() - 4 * chars - 4 : 0;
    cut = from > 0;
    for (int k = 0; cut && k < 3 && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80; ++k)
        ++from;
    QString tail = QString::fromUtf8(DisplayForm(bytes.substr(from)));
    // How the first character is shown may depend on the one before it, which is left out.
    qsizetype drop = cut && !tail.isEmpty() ? (tail[0].isHighSurrogate() ? 2 : 1) : 0;
    const auto most = static_cast<qsizetype>(chars);
    if (tail.size() - drop > most) {
        drop = tail.size() - most;
        if (tail[drop].isLowSurrogate()) ++drop;
        cut = true;
    }
    return tail.mid(drop);
}

// Shows the end of its text that fits, after an ellipsis where the rest is left out: the end
// of a path is what tells it. Only that end is ever laid out.
class StatusLabel : public QLabel, public PartlyShown {
public:
    using QLabel::QLabel;

    void SetWhole(const AnsiString& whole)
    {
        whole_ = whole;
        // The label itself tells of a change of what it shows only.
        if (!Elide() && accessibleName().isEmpty()) {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    QString WholeText() const override { return Shown(whole_); }
    // The text the field was last handed, of which it shows the end.
    const AnsiString& Whole() const { return whole_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) Elide();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) Elide();
    }

private:
    // Whether what is shown changed.
    bool Elide()
    {
        const int room = std::max(0, contentsRect().width() - indent());
        // A character that shows is a pixel wide at least; marks that take no room only make
        // the end shown shorter than it could be.
        bool cut = false;
        const QString tail = DisplayTail(whole_, static_cast<std::size_t>(room) + 16, cut);
        const QString shown =
            fontMetrics().elidedText(cut ? QChar(0x2026) + tail : tail, Qt::ElideLeft, room);
        if (shown == text()) return false;
        setText(shown);
        return true;
    }

    AnsiString whole_;
};
} // namespace

// No clock is read per text: a paint starts the frame, and the frame's end is the timer's.
struct TStatusBar::Painter {
    QTimer frame;
    bool due = true; // a frame has passed since the last paint
};

TStatusBar::TStatusBar(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new StatusLabel(ParentWidget(owner, layout))),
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
    Changed();
}

void TStatusBar::SetTextTail(const AnsiString& text, std::size_t same, std::uint64_t version)
{
    if (version != version_ || same > text_.size() || same > text.size()) {
        SetTextBuf(text);
        return;
    }
    const std::string_view tail = std::string_view(text).substr(same);
    if (text_.size() == text.size() && std::string_view(text_).substr(same) == tail) return;
    text_.resize(same);
    text_.append(tail);
    Changed();
}

void TStatusBar::Changed()
{
    ++version_;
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
    auto* label = static_cast<StatusLabel*>(widget_);
    if (label->Whole() == text_) return;
    painter_->due = false;
    painter_->frame.start(kFrameMs);
    label->SetWhole(text_);
    if (label->isVisible()) label->repaint();
}
