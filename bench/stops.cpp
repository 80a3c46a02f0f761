// Deletions after Escape during an All run: the kernel counts the deletions, and a mark file
// made once Escape is on its way tells those after the press from those before.
#include "stops.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "drives.h"
#include "liste.h"
#include "runs.h"
#include "runstate.h"
#include "scourly.h"
#include "trees.h"

namespace bench {
namespace {

const char* const StopMark = "stop-mark.keep";

// Counts the deletions in a directory as the kernel saw them, and those after a mark file
// appeared: the mark is made once Escape is on its way, so they all came after the press.
class DeletionCount {
public:
    explicit DeletionCount(const std::string& dir)
    {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_DELETE | IN_CREATE) < 0)
            Die("inotify on " + dir);
    }
    ~DeletionCount() { ::close(fd_); }
    // Reads until at least limit deletions were seen; false when stop says so first.
    bool Read(long long limit, const std::function<bool()>& stop)
    {
        alignas(inotify_event) char buffer[65536];
        while (before + after < limit) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0) {
                if (errno != EAGAIN || stop()) return false;
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 2);
                continue;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) overflowed = true;
                if ((event->mask & IN_CREATE) && event->len &&
                    std::strcmp(event->name, StopMark) == 0)
                    marked = true;
                else if (event->mask & IN_DELETE)
                    ++(marked ? after : before);
            }
        }
        return true;
    }
    long long before = 0, after = 0;
    bool marked = false, overflowed = false;

private:
    int fd_ = -1;
};

struct AllStop {
    long long pressedAfter = 0; // deletions before the press
    long long after = -1;       // deletions after it; -1 when the run ended first
    bool problem = false;
};

// One All run over files files; Escape once pressedAfter of them are gone.
AllStop StopAllRun(int files, long long pressedAfter, EscapePress::How how)
{
    const std::string dir = Opt.scratch + "/doomed";
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) Die("rm " + dir);
    MakeDir(dir);
    // A folder made anew is another folder than the drive's: the table is made again, as the
    // program makes it at start.
    SetDrives(std::vector<TDrive>(Drives()));
    for (int i = 0; i < files; ++i)
        MakeFile(dir + "/" + Numbered("g", i, 5) + ".tmp");

    ListForm->ClearResults();
    ListForm->Close();
    Form1->DriveComboBox1->SetDrive('d');
    Form1->CheckBox1->SetChecked(false);
    Form1->Findandpromt1->Click();
    Form1->Widget()->raise();
    Form1->Widget()->activateWindow();
    Pump(120);

    AllStop result{pressedAfter, -1, false};
    DeletionCount count(dir);
    std::atomic<bool> ended{false};
    const QString escape(QChar(27));
    auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, escape);
    auto* release = new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, escape);
    QWidget* target = Form1->Widget();
    bool pressed = false, failed = false;
    // Typed: an xdotool started now and given its commands at the moment, so that its start
    // costs nothing there. After the key it asks the server something (the key has then been
    // sent on to the program), waits 1 ms for the program's reading of its connection and
    // makes the mark itself.
    int typist = -1;
    pid_t typistPid = -1;
    if (how == EscapePress::Xdotool) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) Die("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("xdotool"), const_cast<char*>("-"), nullptr};
        if (const int rc = posix_spawnp(&typistPid, "xdotool", &actions, nullptr, argv, environ)) {
            errno = rc;
            Die("spawn xdotool");
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[0]);
        typist = pipeFds[1];
    }
    std::thread thread([&] {
        if (!count.Read(pressedAfter, [&] { return ended.load(); })) {
            delete press;
            delete release;
            return;
        }
        if (how == EscapePress::Posted) {
            QCoreApplication::postEvent(target, press);
            QCoreApplication::postEvent(target, release);
        } else {
            delete press;
            delete release;
            const std::string commands = "key --delay 0 Escape\ngetmouselocation\nsleep 0.001\n"
                                         "exec --sync touch " +
                                         dir + "/" + StopMark + "\n";
            failed = ::write(typist, commands.data(), commands.size()) !=
                     static_cast<ssize_t>(commands.size());
            ::close(typist);
            typist = -1;
            int status = 0;
            ::waitpid(typistPid, &status, 0);
            typistPid = -1;
            failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
            pressed = true;
            return;
        }
        pressed = true;
        const int fd = ::open((dir + "/" + StopMark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    });
    Boxes->answerAll = true;
    Form1->StartButton->Click();
    ended = true;
    thread.join();
    if (typist >= 0) ::close(typist);
    if (typistPid > 0) ::waitpid(typistPid, nullptr, 0);
    Boxes->answerAll = false;
    Form1->Findnonstop1->Click();
    if (Form1->RadioButton1->Checked()) Form1->RadioButton2->SetChecked(true);

    count.Read(std::numeric_limits<long long>::max(), [] { return true; });
    if (failed) Problem("deletions after Escape: xdotool key Escape failed");
    if (count.overflowed) Problem("deletions after Escape: the kernel's event queue overflowed");
    if (pressed && !count.marked) Problem("deletions after Escape: the mark was not seen");
    if (count.before + count.after != DeletedCount)
        Problem(Fmt("deletions after Escape: the kernel saw %lld deletions, the run counted %d",
                    count.before + count.after, DeletedCount));
    if (pressed && count.marked) result.after = count.after;
    if (!pressed)
        Problem(Fmt("deletions after Escape: the run ended before %lld deletions", pressedAfter));
    return result;
}

} // namespace

void ReportAllStops(EscapePress::How how, const char* label)
{
    constexpr int kFiles = 20000;
    long long worst = 0;
    bool all = true;
    std::string each;
    for (const long long at : {2000LL, 7000LL, 13000LL}) {
        const AllStop stop = StopAllRun(kFiles, at, how);
        if (!each.empty()) each += ", ";
        if (stop.after < 0) {
            all = false;
            each += Fmt("no figure (pressed after %lld)", at);
        } else {
            worst = std::max(worst, stop.after);
            each += Fmt("%lld (pressed after %lld)", stop.after, at);
        }
    }
    Line(std::string("deletions after Escape during an All run, ") + label,
         Fmt("worst %lld of %d matches [%s]", worst, kFiles, each.c_str()), "at most 1",
         all && worst <= 1);
}

} // namespace bench
