// Windows: their border, icon, focus chain and window events, and the controls they own.
#include "forms.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <utility>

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
            if (static_cast<QWindow*>(watched)->isExposed()) form_->WindowExposed();
            break;
        case QEvent::KeyPress:
            if (watched == form_->Widget()) return TypedToForm(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (watched == form_->Widget()) {
                auto* drag = static_cast<QDropEvent*>(event);
                if (!DroppedFolder(drag).empty()) drag->acceptProposedAction();
                return true;
            }
            break;
        case QEvent::Drop:
            if (watched == form_->Widget()) {
                auto* drop = static_cast<QDropEvent*>(event);
                const AnsiString folder = DroppedFolder(drop);
                drop->setAccepted(!folder.empty() && form_->FolderDropped(folder));
                return true;
            }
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
    // The first local folder of a file manager's drop, as its host path's bytes.
    static AnsiString DroppedFolder(const QDropEvent* event)
    {
        if (!event->mimeData() || !event->mimeData()->hasUrls()) return {};
        for (const QUrl& url : event->mimeData()->urls()) {
            if (!url.isLocalFile()) continue;
            AnsiString path = QFile::encodeName(url.toLocalFile()).toStdString();
            struct stat st;
            if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
        }
        return {};
    }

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

void InvalidateFormsUnder(const QRect& frame)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (TForm* form = FormOf(window); form && form->Widget() == window && window->isVisible() &&
                                          window->frameGeometry().intersects(frame))
            form->BoxClosedOver();
}

QWidget* BoxParent()
{
    QWidget* active = QApplication::activeWindow();
    if (TForm* form = FormOf(active); form && active->isVisible()) return form->Widget();
    if (Application && Application->MainForm() && Application->MainForm()->Widget()->isVisible())
        return Application->MainForm()->Widget();
    return nullptr;
}

void ApplyWindowFont(QWidget* widget)
{
    QFont font;
    font.setFamilies({"Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"});
    font.setPixelSize(Scaled(11));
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
    SetBounds(Left(), Top(), Scaled(width), Scaled(height));
    widget_->setFixedSize(Width(), Height());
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
        // Coming onto the screen is news, however soon after a box.
        echoUntil_ = {};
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

bool TForm::FolderDropped(const AnsiString& folder)
{
    bool taken = false;
    if (OnDropFolder) Application->Dispatch([&] { taken = OnDropFolder(this, folder); });
    return taken;
}

void TForm::Paint()
{
    if (OnPaint) OnPaint(this);
}

void TForm::Invalidate()
{
    widget_->update();
    Exposed();
}

void TForm::Update()
{
    if (std::exchange(paintPending_, false) && widget_->isVisible()) Fire(OnPaint);
    QCoreApplication::sendPostedEvents(widget_, QEvent::UpdateRequest);
}

void TForm::DoCreate()
{
    ShowCaption();
    widget_->setAcceptDrops(static_cast<bool>(OnDropFolder));
    if (OnCreate) OnCreate(this);
}

void TForm::KeyPressed(char key)
{
    if (OnKeyPress) Application->Dispatch([&] { OnKeyPress(this, key); });
}

void TForm::BoxClosedOver()
{
    // The window system tells of the same damage a moment later, which must not paint again
    // over what the program has shown since.
    echoUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    Invalidate();
}

void TForm::WindowExposed()
{
    if (std::chrono::steady_clock::now() < echoUntil_) return;
    Exposed();
}

void TForm::Exposed()
{
    if (paintPending_) return;
    paintPending_ = true;
    // After the toolkit has painted, as a handler may paint too.
    QMetaObject::invokeMethod(
        widget_,
        [this] {
            // Update may have painted it meanwhile.
            if (std::exchange(paintPending_, false) && widget_->isVisible()) Fire(OnPaint);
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
