// Windows: their border, icon, focus chain and window events, and the controls they own.
#include "forms.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "application.h"
#include "qtbridge.h"

namespace {

const char* const kFormProperty = "scourlyForm";

// Routes the toolkit's window events of one window to its TForm.
class FormEvents : public QObject {
public:
    explicit FormEvents(TForm* form) : QObject(form->Widget()), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
            if (static_cast<QWindow*>(watched)->isExposed()) form_->Exposed();
            break;
        case QEvent::KeyPress:
            if (watched == form_->Widget()) return TypedToForm(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::Close:
            if (watched == form_->Widget()) {
                event->ignore();
                form_->CloseRequested();
                return true;
            }
            break;
        default: break;
        }
        return false;
    }

private:
    bool TypedToForm(QKeyEvent* event)
    {
        // Without key preview the window sees only what is typed to itself, not what a
        // control let pass on to its parent.
        QWidget* focus = QApplication::focusWidget();
        if (!form_->KeyPreview && focus && focus != form_->Widget()) return false;
        char key = 0;
        switch (event->key()) {
        case Qt::Key_Escape: key = 27; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key = 13; break;
        case Qt::Key_Backspace: key = 8; break;
        case Qt::Key_Tab: return false;
        default: {
            const QByteArray text = event->text().toLatin1();
            if (text.size() != 1) return false;
            key = text[0];
        }
        }
        form_->KeyPressed(key);
        return false;
    }

    TForm* form_;
};

} // namespace

TForm* FormOf(QWidget* widget)
{
    if (!widget) return nullptr;
    return static_cast<TForm*>(widget->window()->property(kFormProperty).value<void*>());
}

void ApplyWindowFont(QWidget* widget)
{
    QFont font;
    font.setFamilies({"Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"});
    font.setPixelSize(11);
    widget->setFont(font);
}

TForm::TForm(const char* name) : TWinControl(nullptr, TLayout{.Name = name}, new QWidget)
{
    widget_->setProperty(kFormProperty, QVariant::fromValue<void*>(this));
    // Only the program gives the window itself the focus, never Tab.
    widget_->setFocusPolicy(Qt::NoFocus);
    widget_->setContextMenuPolicy(Qt::NoContextMenu);
    ApplyWindowFont(widget_);
    SetBorder(bsSizeable, biSystemMenu | biMinimize | biMaximize);
    auto* events = new FormEvents(this);
    widget_->installEventFilter(events);
    events_ = events;
}

void TForm::WatchWindow(bool create)
{
    // The native window is made when the window first comes up: a screen reader that saw a
    // window while it was hidden would take it for not visible for good, as the toolkit tells
    // it only that the window is showing. Changing the window's flags makes a new native
    // window, which must be watched again.
    if (create) widget_->winId();
    if (QWindow* window = widget_->windowHandle()) window->installEventFilter(events_);
}

TForm::~TForm()
{
    // Controls go in the reverse order of their creation, children before their parents.
    while (!owned_.empty())
        owned_.pop_back();
}

void TForm::SetClientSize(int width, int height)
{
    SetBounds(Left(), Top(), width, height);
    widget_->setFixedSize(width, height);
}

void TForm::SetBorder(TBorderStyle style, int borderIcons)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (borderIcons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons & biMaximize) && style == bsSizeable) flags |= Qt::WindowMaximizeButtonHint;
    const bool visible = widget_->isVisible();
    widget_->setWindowFlags(flags);
    if (style != bsSizeable && Width() > 0) widget_->setFixedSize(Width(), Height());
    if (visible) widget_->show();
    if (events_) WatchWindow(false);
}

void TForm::SetIcon(TXpm xpm) { widget_->setWindowIcon(QIcon(QPixmap(xpm))); }

void TForm::ShowCaption() { widget_->setWindowTitle(Shown(caption_)); }

void TForm::Show()
{
    if (!widget_->isVisible()) {
        if (Position == poScreenCenter) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                // The client area, not the frame: the toolkit knows the frame only once the
                // window has been shown, so a frame placed by move() would land elsewhere the
                // second time.
                widget_->setGeometry(QRect(area.center() - QPoint(Width() / 2, Height() / 2),
                                           QSize(Width(), Height())));
            }
        }
        Fire(OnShow);
        WatchWindow(true);
        widget_->show();
        if (!shownBefore_) {
            shownBefore_ = true;
            // The toolkit would start at the first control created, not the first tab stop.
            for (QWidget* stop : tabChain_) {
                if (stop->isEnabled() && stop->isVisible()) {
                    stop->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
        }
    } else {
        // Already on the screen: coming to the front shows the newest state.
        Exposed();
    }
    widget_->raise();
    widget_->activateWindow();
}

TControl* TForm::ActiveControl() const
{
    QWidget* focus = widget_->focusWidget();
    if (!focus || focus == widget_) return nullptr;
    // The innermost control that holds the focused widget: a combo box, not its group box.
    TControl* active = nullptr;
    for (const auto& component : owned_) {
        auto* control = dynamic_cast<TControl*>(component.get());
        if (!control || (control->Widget() != focus && !control->Widget()->isAncestorOf(focus)))
            continue;
        if (!active || active->Widget()->isAncestorOf(control->Widget())) active = control;
    }
    return active;
}

void TForm::Close()
{
    TForm* main = Application->MainForm();
    if (main == this) {
        Application->Terminate();
        return;
    }
    const bool wasActive = widget_->isActiveWindow();
    widget_->hide();
    // The main window takes the focus back: without a window manager nothing else would give
    // it to any window.
    if (wasActive && main && main->Widget()->isVisible()) main->Widget()->activateWindow();
}

void TForm::CloseRequested() { Close(); }

void TForm::Paint()
{
    if (OnPaint) OnPaint(this);
}

void TForm::Update() { QCoreApplication::sendPostedEvents(widget_, QEvent::UpdateRequest); }

void TForm::DoCreate()
{
    ShowCaption();
    if (OnCreate) OnCreate(this);
}

void TForm::KeyPressed(char key)
{
    if (OnKeyPress) Application->Dispatch([&] { OnKeyPress(this, key); });
}

void TForm::Exposed()
{
    if (paintPending_) return;
    paintPending_ = true;
    // After the toolkit has painted, as a handler may paint too.
    QMetaObject::invokeMethod(
        widget_,
        [this] {
            paintPending_ = false;
            if (widget_->isVisible()) Fire(OnPaint);
        },
        Qt::QueuedConnection);
}

namespace {
void CollectTabOrder(const TWinControl* container, std::vector<QWidget*>& chain)
{
    std::vector<TControl*> controls;
    for (TControl* c : container->Controls())
        if (c->TabOrder() >= 0) controls.push_back(c);
    std::stable_sort(controls.begin(), controls.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* c : controls) {
        if (auto* inner = dynamic_cast<TWinControl*>(c); inner && !inner->Controls().empty())
            CollectTabOrder(inner, chain);
        else if (!dynamic_cast<TWinControl*>(c))
            chain.push_back(c->Widget());
    }
}
} // namespace

void TForm::ApplyTabOrder()
{
    std::vector<QWidget*> chain;
    CollectTabOrder(this, chain);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    tabChain_ = std::move(chain);
}
