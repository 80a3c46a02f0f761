// The application object: title, windows, event loop, message pump and error box.
#include "application.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPluginLoader>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "dialogs.h"
#include "guard.h"
#include "menus.h"
#include "qtbridge.h"

TApplication* Application = nullptr;

namespace {

// Read after every entry of a walk: the coarse clock costs a fifth of the fine one, and its
// tick of a few milliseconds is well within what a user can notice.
long long NowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool IsPopupKey(const QKeyEvent* key)
{
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

// A right click anywhere in a window opens the window's popup menu, over disabled controls
// too (they pass the click on to their parents). Shift+F10 and the menu key open it at the
// control that has the focus, or at the window itself while that holds it.
class PopupClicks : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType())
            return PopupKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        if (event->type() != QEvent::MouseButtonRelease || !watched->isWidgetType()) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton) return false;
        TForm* form = FormOf(qobject_cast<QWidget*>(watched));
        if (!form || !form->PopupMenu) return false;
        const QPoint at = mouse->globalPosition().toPoint();
        TPopupMenu* menu = form->PopupMenu;
        Application->Dispatch([menu, at] { menu->Popup(at.x(), at.y()); });
        return true;
    }

private:
    static bool PopupKey(QWidget* watched, QKeyEvent* key)
    {
        if (!IsPopupKey(key)) return false;
        TForm* form = FormOf(watched);
        if (!form || !form->PopupMenu || QApplication::activePopupWidget()) return false;
        QWidget* focus = watched->window()->focusWidget();
        if (!focus || !focus->isVisible()) focus = watched->window();
        const QPoint at = focus->mapToGlobal(focus->rect().center());
        TPopupMenu* menu = form->PopupMenu;
        Application->Dispatch([menu, at] { menu->Popup(at.x(), at.y()); });
        return true;
    }
};

// Whether Qt finds a platform plugin of that name where it looks for one. Read from the
// plugins' metadata, as Qt reads it, without loading them.
bool HasPlatformPlugin(const QString& name)
{
    QStringList folders;
    const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!own.isEmpty()) folders << own;
    for (const QString& path : QCoreApplication::libraryPaths())
        folders << path + QStringLiteral("/platforms");
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file))
                                         .metaData()
                                         .value(QLatin1String("MetaData"))
                                         .toObject();
            for (const QJsonValue key : meta.value(QLatin1String("Keys")).toArray())
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

// Where no session bus is, as over ssh with X forwarding, libdbus would start one through
// dbus-launch that outlives the program. A bus that is there (the address given, or the user's
// bus in the runtime folder) is used: the accessibility bridge needs it.
void StartNoBus()
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
        S_ISSOCK(st.st_mode))
        return;
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// Without a runtime folder the toolkit warns while it starts and makes one in /tmp that stays.
// It looks there only while it starts: a private empty folder serves, removed right after.
class StartRuntimeFolder {
public:
    StartRuntimeFolder()
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && *runtime) return;
        const char* tmp = std::getenv("TMPDIR");
        folder_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/scourly-XXXXXX";
        if (!::mkdtemp(folder_.data())) {
            folder_.clear();
            return;
        }
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    ~StartRuntimeFolder()
    {
        if (folder_.empty()) return;
        unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    StartRuntimeFolder(const StartRuntimeFolder&) = delete;
    StartRuntimeFolder& operator=(const StartRuntimeFolder&) = delete;

private:
    std::string folder_;
};

QtMessageHandler previousHandler = nullptr;

void FailedStart(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (previousHandler) previousHandler(type, context, message);
        return;
    }
    // Qt's own last words advise reinstalling, which would not help; what went wrong it has
    // said in the lines before.
    (void)message;
    std::fputs("scourly: cannot open a window on this display\n", stderr);
    std::_Exit(1);
}

} // namespace

TApplication::TApplication()
{
    qApp->installEventFilter(new PopupClicks(qApp));
    SetWindowServer([this] { ProcessMessagesNow(); });
}

TApplication::~TApplication()
{
    SetWindowServer(nullptr);
    FreeForms();
}

void TApplication::FreeForms()
{
    while (!forms_.empty())
        forms_.pop_back();
    mainForm_ = nullptr;
}

void TApplication::SetTitle(const AnsiString& title) { title_ = title; }

void TApplication::SetIcon(TXpm xpm) { QApplication::setWindowIcon(QIcon(QPixmap(xpm))); }

void TApplication::SetDesktopFontSize(double points)
{
    points_ = points;
    Rescale();
}

void TApplication::FitOnScreen(int width, int height)
{
    fitWidth_ = width;
    fitHeight_ = height;
    Rescale();
}

void TApplication::Rescale()
{
    constexpr double kDefaultPoints = 9;
    long quarters = std::max(4L, std::lround(points_ / kDefaultPoints * 4));
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && fitWidth_ > 0) {
        const QSize room = screen->availableGeometry().size();
        // What a window manager adds grows with the desktop's font: a title bar about twice
        // its height, and borders.
        const int line = static_cast<int>(std::lround(points_ * 96 / 72));
        const auto at = [&quarters](int pixels) {
            return static_cast<int>((pixels * quarters * 25 + 50) / 100);
        };
        while (quarters > 4 &&
               (at(fitWidth_) + line > room.width() || at(fitHeight_) + 2 * line > room.height()))
            --quarters;
    }
    scale_ = static_cast<int>(quarters * 25);
    // Qt's own dialogs (the open-file dialog) take the windows' font too.
    QWidget probe;
    ApplyWindowFont(&probe);
    QApplication::setFont(probe.font());
}

int Scaled(int pixels) { return Application ? Application->Scaled(pixels) : pixels; }

void TApplication::Adopt(std::unique_ptr<TForm> form)
{
    if (!mainForm_) mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::Run()
{
    if (mainForm_ && !terminated_) mainForm_->Show();
    if (!terminated_) QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::exit(0);
}

void TApplication::ProcessMessages()
{
    // A walk calls this after every entry; the window system is asked at most every few
    // milliseconds, well within what a user can notice.
    if (NowMicroseconds() - lastPump_ < 4000) return;
    ProcessMessagesNow();
}

void TApplication::ProcessMessagesNow()
{
    lastPump_ = NowMicroseconds();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The platform's popup menu holds the program until it closes. A run that went on would
    // bring its questions up under the menu, and the keys meant for the menu would answer them.
    while (qobject_cast<QMenu*>(QApplication::activePopupWidget()) && !terminated_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::ShowException(const std::exception& error)
{
    AnsiString text = error.what();
    if (text.empty() || text.back() != '.') text += '.';
    RunMessageBox(Shown(title_), text, mtError, 1u << mbOK);
}

void TApplication::Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

int PlatformMain(int argc, char** argv, const std::function<int()>& program)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "%s: no display to open a window on; start it under Xvfb, for "
                     "example: xvfb-run -a %s\n",
                     argv[0], argv[0]);
        return 1;
    }
    // The windows centre themselves on the screen, which X11 lets a window do and Wayland does
    // not; under Wayland they use XWayland, and Qt is not sent looking for a Wayland plugin.
    if ((!platform || !*platform) && display && *display) setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Without XWayland only Qt's Wayland plugin opens a window, which Qt would not even try
    // first everywhere; without the plugin Qt aborts.
    if ((!platform || !*platform) && (!display || !*display)) {
        if (!HasPlatformPlugin(QStringLiteral("wayland"))) {
            std::fprintf(stderr,
                         "%s: this Wayland session has no X display, and Qt's Wayland support "
                         "is not installed: install the package qt6-wayland\n",
                         argv[0]);
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    }
    // The toolkit's file dialog keeps its recent places in settings; these paths hold no file.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    StartNoBus();
    static int qtArgc = argc;
    std::optional<StartRuntimeFolder> runtime(std::in_place);
    // A display that cannot be opened is a start that failed, not a crash.
    previousHandler = qInstallMessageHandler(FailedStart);
    QApplication qtApp(qtArgc, argv);
    qInstallMessageHandler(previousHandler);
    runtime.reset();
    InstallAccessibility();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("scourly"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop's font as its platform theme gives it; Qt's default where none does.
    const QFont desktop = QApplication::font();
    double points = desktop.pointSizeF();
    if (points <= 0 && desktop.pixelSize() > 0) points = desktop.pixelSize() * 72.0 / 96.0;

    TApplication application;
    Application = &application;
    application.SetDesktopFontSize(points);
    const int code = application.RunProgram(program);
    Application = nullptr;
    return code;
}

int TApplication::RunProgram(const std::function<int()>& program)
{
    try {
        return program();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scourly: %s\n", error.what());
        ShowException(error);
    } catch (...) {
        std::fprintf(stderr, "scourly: unknown error\n");
    }
    return 1;
}
