// Measures a search that finds a file at the bottom of a deep chain of folders, through the
// program's own windows: from the click on Start until the found-file question is up, and where
// that box and its buttons are on the screen; then what the status line costs for a long path.
//
//   deepbench [--label NAME] [--levels N,N,...] DIR   DIR: an empty scratch directory
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "application.h"
#include "drives.h"
#include "liste.h"
#include "runstate.h"
#include "scourly.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string label = "bench";
    std::vector<int> levels{100, 1000};
    std::string dir;
};
Options Opt;
bool Failed = false;

const std::string kName(255, 'n');

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// levels folders named kName, each inside the last, with deep.tmp at the bottom; made by
// descriptor, as the paths outgrow the system's limit.
bool MakeChain(const std::string& root, int levels)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (::mkdirat(fd, kName.c_str(), 0755) != 0) {
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    const int file = ::openat(fd, "deep.tmp", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0) return false;
    ::close(file);
    return true;
}

// Taken apart from the bottom up.
void RemoveChain(const std::string& root)
{
    std::vector<int> fds{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    while (fds.back() >= 0) {
        const int next = ::openat(fds.back(), kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) break;
        fds.push_back(next);
    }
    for (std::size_t i = fds.size(); i-- > 1;) {
        ::unlinkat(fds[i], "deep.tmp", 0);
        ::close(fds[i]);
        ::unlinkat(fds[i - 1], kName.c_str(), AT_REMOVEDIR);
    }
    if (fds[0] >= 0) ::close(fds[0]);
}

// The offscreen platform tells of every window feature it lacks.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

std::string ChainRoot(int levels) { return Opt.dir + "/chain" + std::to_string(levels); }

// The start box is answered at once, the found-file question by No once it is up.
void Measure(char drive, int levels)
{
    Form1->DriveComboBox1->SetDrive(drive);
    Form1->ComboBox1->SetText("*.tmp");

    bool asked = false;
    double toQuestion = 0;
    QRect screen, box, yes;
    Clock::time_point start;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("deepbenchSeen").toBool()) return;
        modal->setProperty("deepbenchSeen", true);
        QPushButton *first = nullptr, *no = nullptr, *yesButton = nullptr;
        for (auto* button : modal->findChildren<QPushButton*>()) {
            if (!first) first = button;
            if (button->text() == QLatin1String("&No")) no = button;
            if (button->text() == QLatin1String("&Yes")) yesButton = button;
        }
        if (modal->windowTitle() != QLatin1String("Confirm")) {
            if (first) first->click();
            start = Clock::now();
            return;
        }
        toQuestion = Seconds(Clock::now() - start);
        asked = true;
        screen = modal->screen()->availableGeometry();
        box = modal->frameGeometry();
        if (yesButton) yes = QRect(yesButton->mapToGlobal(QPoint(0, 0)), yesButton->size());
        if (no) no->click();
    });
    poll.start(1);
    start = Clock::now();
    Form1->StartButton->Click();
    const double whole = Seconds(Clock::now() - start);
    poll.stop();
    ListForm->Close();

    if (!asked) {
        std::printf("%s %d levels: PROBLEM: no question came\n", Opt.label.c_str(), levels);
        Failed = true;
    } else {
        std::printf(
            "%s %d levels of 255-byte names: the question after %.3f s (the whole run "
            "%.3f s); box %d px high on a screen of %d px, Yes at y = %d, %s\n",
            Opt.label.c_str(), levels, toQuestion, whole, box.height(), screen.height(), yes.y(),
            screen.contains(box) && screen.contains(yes) ? "within the screen" : "OFF THE SCREEN");
    }
    std::fflush(stdout);
}

// What the status line costs for a new text: from the text given to it until it has painted
// it, with a display frame between texts, as a run gives them.
void MeasureStatus(std::size_t bytes)
{
    std::string text = "T:";
    while (text.size() < bytes)
        text += "\\" + kName;
    text.resize(bytes);
    std::vector<double> each;
    for (int i = 0; i < 21; ++i) {
        const Clock::time_point frame = Clock::now();
        while (Seconds(Clock::now() - frame) < 0.015)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        text.back() = static_cast<char>('a' + i);
        const Clock::time_point start = Clock::now();
        Form1->StatusBar1->SetTextBuf(text);
        Form1->StatusBar1->Update();
        each.push_back(Seconds(Clock::now() - start) * 1000);
    }
    std::sort(each.begin(), each.end());
    std::printf("%s status line, a path of %zu bytes: %.3f ms from a new text to its paint "
                "(median of %zu)\n",
                Opt.label.c_str(), bytes, each[each.size() / 2], each.size());
    std::fflush(stdout);
}

int Program()
{
    // Each chain is a drive of its own, installed before the windows list the drives.
    std::vector<TDrive> drives;
    for (int levels : Opt.levels) {
        const std::string root = ChainRoot(levels);
        if (::mkdir(root.c_str(), 0755) != 0 || !MakeChain(root, levels)) {
            std::printf("%s %d levels: PROBLEM: the chain could not be made (%s)\n",
                        Opt.label.c_str(), levels, std::strerror(errno));
            return 1;
        }
        drives.push_back({static_cast<char>('d' + drives.size()), root, ""});
    }
    SetDrives(drives);
    Application->Initialize();
    Application->SetTitle(TitleIdle);
    Application->CreateForm(Form1);
    Application->CreateForm(ListForm);
    QTimer::singleShot(0, [] {
        Form1->Show();
        for (std::size_t i = 0; i < Opt.levels.size(); ++i)
            Measure(static_cast<char>('d' + i), Opt.levels[i]);
        for (std::size_t bytes : {1000u, 100000u, 1000000u})
            MeasureStatus(bytes);
        Application->Terminate();
    });
    Application->Run();
    return Failed ? 1 : 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: deepbench [--label NAME] [--levels N,N,...] DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--label" && i + 1 < argc) {
            Opt.label = argv[++i];
        } else if (a == "--levels" && i + 1 < argc) {
            Opt.levels.clear();
            for (char* p = argv[++i]; *p;) {
                char* end = nullptr;
                const long n = std::strtol(p, &end, 10);
                if (end == p || n <= 0) return Usage();
                Opt.levels.push_back(static_cast<int>(n));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (Opt.dir.empty() && !a.empty() && a[0] != '-') {
            Opt.dir = a;
        } else {
            return Usage();
        }
    }
    if (Opt.dir.empty()) return Usage();
    char* absolute = realpath(Opt.dir.c_str(), nullptr);
    if (!absolute) return Usage();
    Opt.dir = absolute;
    std::free(absolute);
    if (Opt.levels.size() > 20) return Usage();
    qInstallMessageHandler(QuietHandler);
    int qtArgc = 1;
    const int code = PlatformMain(qtArgc, argv, Program);
    for (int levels : Opt.levels) {
        RemoveChain(ChainRoot(levels));
        ::rmdir(ChainRoot(levels).c_str());
    }
    return code;
}
