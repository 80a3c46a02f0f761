// Measures how long the about window takes to show a large readme, through the program's own
// windows: from the click on "About / Help" until the text box has painted the text, and then
// until it has painted the end of the text after a jump there.
//
//   aboutbench --label NAME [--judged] [--bytes N] [--only oneline|lines] DIR   DIR: an empty
//   scratch directory
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "about.h"
#include "application.h"
#include "liste.h"
#include "runstate.h"
#include "scourly.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled once by main, then read by every step. bytes is the exact size of each generated readme;
// dir is made absolute before use, because Measure changes the current folder between cases.
struct Options {
    std::string label = "bench";
    bool judged = false;
    std::size_t bytes = 16 * 1024 * 1024;
    std::string dir;
    std::string only; // "oneline" or "lines": that case alone
};
Options Opt;
// Set by Line in a judged run alone, and turned into exit code 1 at the end of Program.
bool Missed = false;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Line(const std::string& name, double seconds, double target)
{
    // A time equal to the target still passes.
    const bool ok = seconds <= target;
    const char* verdict = Opt.judged ? (ok ? " ok" : " MISSED")
                                     : (ok ? " informational, within" : " informational, over");
    if (Opt.judged && !ok) Missed = true;
    std::printf("%s %s: %.3f s (target: at most %.0f s)%s\n", Opt.label.c_str(), name.c_str(),
                seconds, target, verdict);
    // Flushed at once, so a finished figure is visible even while a later case is slow or stuck.
    std::fflush(stdout);
}

// Runs whatever is pending, the paints included, until nothing is.
void Settle()
{
    // Needs three idle rounds in a row: any handled event sets the count back to 0, so work that
    // queues more work is followed to its end.
    for (int quiet = 0; quiet < 3;) {
        QCoreApplication::sendPostedEvents();
        QAbstractEventDispatcher* loop = QThread::currentThread()->eventDispatcher();
        quiet = loop->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

// The offscreen platform tells of every window feature it lacks.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

std::string Size(std::size_t bytes)
{
    // 16777216 bytes give "16 MiB"; 1000000 is no whole number of MiB and gives "976 KiB", rounded
    // down.
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes / 1024) + " KiB";
}

// lines is the line count the text box must reach before the text counts as loaded, so it has to
// match content exactly.
void Measure(const std::string& name, const std::string& content, std::size_t lines)
{
    const std::string folder = Opt.dir + "/" + name;
    // A folder left by an earlier run is reused; any other failure ends the program with code 2.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) std::exit(2);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the window reads it.
    std::ofstream(folder + "/readme.txt", std::ios::binary) << content;
    if (::chdir(folder.c_str()) != 0) std::exit(2);

    auto* view = static_cast<QPlainTextEdit*>(AboutForm->memo1->Widget());
    const Clock::time_point start = Clock::now();
    Form1->About1->Click();
    Settle();
    // Loading may go on after the click returns, so events are pumped until the count fits. After
    // 600 s the wait is given up, and the time printed is then far over the target.
    while (AboutForm->memo1->Lines()->Count() != static_cast<int>(lines)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (Seconds(Clock::now() - start) > 600) break;
    }
    // repaint paints before it returns, unlike update, so the clock stops after the text is drawn.
    view->viewport()->repaint();
    const double shown = Seconds(Clock::now() - start);

    const Clock::time_point jump = Clock::now();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    Settle();
    view->viewport()->repaint();
    const double end = Seconds(Clock::now() - jump);

    const std::string what =
        "about window, " + Size(content.size()) + " " +
        (lines == 1 ? std::string("in one line") : "in " + std::to_string(lines) + " lines");
    Line(what + ", shown", shown, 1);
    Line(what + ", its end shown after a jump there", end, 1);
    AboutForm->Button1->Click();
    Settle();
}

int Program()
{
    Application->Initialize();
    Application->SetTitle(TitleIdle);
    Application->CreateForm(Form1);
    Application->CreateForm(AboutForm);
    Application->CreateForm(ListForm);
    // Runs once the event loop has started, so the windows are measured under a live loop.
    QTimer::singleShot(0, [] {
        Form1->Show();
        Settle();
        if (Opt.only != "lines") Measure("oneline", std::string(Opt.bytes, 'x'), 1);
        std::string lines;
        lines.reserve(Opt.bytes);
        // Each full line takes 81 bytes, its newline included, and the rest becomes a last line
        // without one. For 16777216 bytes that is 207126 full lines and 10 bytes more, and
        // (16777216 + 80) / 81 gives the 207127 lines expected.
        while (lines.size() + 81 <= Opt.bytes)
            lines += std::string(80, 'x') + '\n';
        lines += std::string(Opt.bytes - lines.size(), 'x');
        if (Opt.only != "oneline") Measure("lines", lines, (Opt.bytes + 80) / 81);
        Application->Terminate();
    });
    Application->Run();
    return Missed ? 1 : 0;
}

int Usage()
{
    std::fprintf(
        stderr,
        "usage: aboutbench --label NAME [--judged] [--bytes N] [--only oneline|lines] DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value fails its own test and, as it starts with a dash, ends in
        // Usage; so does a second directory.
        if (a == "--label" && i + 1 < argc)
            Opt.label = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            Opt.only = argv[++i];
        else if (a == "--judged")
            Opt.judged = true;
        else if (a == "--bytes" && i + 1 < argc)
            Opt.bytes = std::strtoull(argv[++i], nullptr, 10);
        else if (Opt.dir.empty() && !a.empty() && a[0] != '-')
            Opt.dir = a;
        else
            return Usage();
    }
    if (Opt.dir.empty()) return Usage();
    // With a null buffer realpath allocates the result, which is freed below; it returns null for
    // a directory that doesn't exist.
    char* absolute = realpath(Opt.dir.c_str(), nullptr);
    if (!absolute) return Usage();
    Opt.dir = absolute;
    std::free(absolute);
    qInstallMessageHandler(QuietHandler);
    // A count of 1 passes on the program name alone, so the bench's own options are not taken for
    // Qt's.
    int qtArgc = 1;
    return PlatformMain(qtArgc, argv, Program);
}
