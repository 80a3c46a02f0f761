// Measures search runs through the program's own windows against find on the same trees.
//
//   walkbench make reference|wide|memory|million DIR   builds a tree in the empty directory DIR
//   walkbench measure --label NAME [--judged] [--xdotool] --reference DIR --wide DIR
//             --memory DIR --million DIR       runs everything and prints one line per figure;
//             [--scratch DIR]                  the All runs delete files made in --scratch
//   walkbench access --label NAME [--judged] --reference DIR --baseline MS
//                                              the reference run again, to be started with
//                                              accessibility on and a client listening; MS
//                                              is the run with accessibility off; with MS 0
//                                              and accessibility off it measures that run
//
// Beside find, every tree is walked by a floor walker: the walk's own rule (the parent listed
// again after each return, the same listing order, the same sets) written plainly, without
// a window.
//
// Entry passes and listings are not exported by the engine, so they come from a model of the
// walk over the same tree (the walk's own rule, on a listing sorted the way the platform sorts
// it), and are checked against what the run asked of its window: one ProcessMessages per pass,
// one more read of the show-files flag per descent.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <limits>
#include <linux/openat2.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "about.h"
#include "application.h"
#include "drives.h"
#include "liste.h"
#include "runstate.h"
#include "scourly.h"
#include "startup.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "walkbench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

// ---------------------------------------------------------------------------------------------
// Trees

void MakeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0) Die("mkdir " + path);
}

void MakeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Die("create " + path);
    ::close(fd);
}

std::string Numbered(const char* prefix, int n, int width)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, width, n);
    return buffer;
}

// 20 x 10 x 10 directories, 40 files in each leaf: f000.tmp, f001.txt, f002.tmp ... (half match).
void MakeReference(const std::string& root)
{
    for (int a = 0; a < 20; ++a) {
        const std::string pa = root + "/" + Numbered("a", a, 2);
        MakeDir(pa);
        for (int b = 0; b < 10; ++b) {
            const std::string pb = pa + "/" + Numbered("b", b, 1);
            MakeDir(pb);
            for (int c = 0; c < 10; ++c) {
                const std::string pc = pb + "/" + Numbered("c", c, 1);
                MakeDir(pc);
                for (int f = 0; f < 40; ++f)
                    MakeFile(pc + "/" + Numbered("f", f, 3) + (f % 2 == 0 ? ".tmp" : ".txt"));
            }
        }
    }
}

// One directory holding 3,000 empty subdirectories and 30,000 files, interleaved in the listing:
// n00000.tmp ... n00009.txt, n00010/, n00011.tmp ... (every eleventh name is a directory).
void MakeWide(const std::string& root)
{
    int files = 0;
    for (int i = 0; i < 33000; ++i) {
        const std::string name = root + "/" + Numbered("n", i, 5);
        if (i % 11 == 10)
            MakeDir(name);
        else
            MakeFile(name + (files++ % 2 == 0 ? ".tmp" : ".txt"));
    }
}

// Five levels of ten directories; each of the 100,000 leaves holds filesPerLeaf files, one in
// seven of them *.tmp (f0000000.tmp, f0000001.txt ... counted over the whole tree).
void MakeLevels(const std::string& dir, int levels, int filesPerLeaf, int& files)
{
    if (levels == 0) {
        for (int f = 0; f < filesPerLeaf; ++f, ++files)
            MakeFile(dir + "/" + Numbered("f", files, 7) + (files % 7 == 0 ? ".tmp" : ".txt"));
        return;
    }
    for (int i = 0; i < 10; ++i) {
        const std::string sub = dir + "/" + Numbered("dir", i, 1);
        MakeDir(sub);
        MakeLevels(sub, levels - 1, filesPerLeaf, files);
    }
}

// ---------------------------------------------------------------------------------------------
// The model of the walk

bool NameLess(const std::string& a, const std::string& b)
{
    const auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    for (const bool fold : {true, false}) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char x = a[i], y = b[i];
            if (fold) x = up(x), y = up(y);
            if (x != y) return x < y;
        }
        if (a.size() != b.size()) return a.size() < b.size();
    }
    return false;
}

struct Tree {
    struct Entry {
        std::string name;
        int child = -1; // index of the directory, -1 for files and "." / ".."
    };
    std::vector<std::vector<Entry>> dirs; // dirs[0] is the root
    long long names = 0;                  // every file and directory below the root
    long long matches = 0;                // names ending in ".tmp"
};

int LoadDir(Tree& tree, const std::string& path, bool root)
{
    const int index = static_cast<int>(tree.dirs.size());
    tree.dirs.emplace_back();
    std::vector<std::pair<std::string, bool>> found;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) Die("opendir " + path);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat((path + "/" + name).c_str(), &st) != 0) Die("lstat");
            isDir = S_ISDIR(st.st_mode);
        }
        found.emplace_back(name, isDir);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return NameLess(a.first, b.first); });
    std::vector<Tree::Entry> entries;
    if (!root) entries = {{".", -1}, {"..", -1}};
    for (auto& [name, isDir] : found) {
        ++tree.names;
        if (!isDir && name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            ++tree.matches;
        entries.push_back({name, isDir ? LoadDir(tree, path + "/" + name, false) : -1});
    }
    tree.dirs[static_cast<std::size_t>(index)] = std::move(entries);
    return index;
}

struct WalkCount {
    long long passes = 0;   // rounds of the walk loop, one entry each
    long long listings = 0; // listings opened: the root, each descent, each return
    long long entered = 0;  // directories entered below the root
};

// The walk's rule, step by step: a descent makes the new listing's first entry the current one
// (it is passed over with the entry that led there); after each return the parent is listed
// again from its first entry; a directory is entered once.
WalkCount Simulate(const Tree& tree)
{
    WalkCount count;
    std::vector<bool> entered(tree.dirs.size(), false);
    std::vector<int> stack{0};
    std::size_t at = 0;
    count.listings = 1;
    bool more = !tree.dirs[0].empty();
    while (more) {
        ++count.passes;
        const auto* listing = &tree.dirs[static_cast<std::size_t>(stack.back())];
        const int child = (*listing)[at].child;
        if (child >= 0 && !entered[static_cast<std::size_t>(child)]) {
            entered[static_cast<std::size_t>(child)] = true;
            ++count.entered;
            ++count.listings;
            stack.push_back(child);
            listing = &tree.dirs[static_cast<std::size_t>(child)];
            at = 0;
        }
        more = ++at < listing->size();
        if (!more && stack.size() > 1) {
            stack.pop_back();
            ++count.listings;
            at = 0;
            more = !tree.dirs[static_cast<std::size_t>(stack.back())].empty();
        }
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// The floor: the walk's rule written plainly

// The program's form of a host name's byte: "/" for "\\".
unsigned char ProgramByte(char c) { return c == '\\' ? '/' : static_cast<unsigned char>(c); }

// Upper-cased bytes first, then the bytes: the platform's listing order.
bool ListingLess(std::string_view a, std::string_view b)
{
    const auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    const std::size_t n = std::min(a.size(), b.size());
    int tie = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = ProgramByte(a[i]), y = ProgramByte(b[i]);
        if (x == y) continue;
        if (up(x) != up(y)) return up(x) < up(y);
        if (tie == 0) tie = x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return tie < 0;
}

struct FloorCount {
    double ms = 0;
    long long passes = 0, listings = 0, entered = 0, matches = 0;
    long long names = 0; // every file and directory below the root
};

// Lists each directory beneath the tree's root with getdents64, sorts it as the platform does,
// and walks it as the program does: one entry per pass, a descent makes the new listing's
// first entry the current one, the parent is listed again after each return, and per
// directory on the path a hash set of the subdirectories entered and one of the files found.
class FloorWalker {
public:
    explicit FloorWalker(const std::string& root)
    {
        root_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root_ < 0) Die("open " + root);
    }
    ~FloorWalker() { ::close(root_); }

    FloorCount Walk()
    {
        FloorCount count;
        const auto start = Clock::now();
        std::string path; // relative to the root, "" at the root
        std::size_t depth = 0;
        levels_.resize(1);
        levels_[0].dirs.clear();
        levels_[0].files.clear();
        bool first = true;
        ++count.listings;
        bool more = List(path, true) && !entries_.empty();
        count.names += static_cast<long long>(entries_.size());
        std::size_t at = 0;
        while (more) {
            ++count.passes;
            const Entry* entry = &entries_[at];
            std::string_view name(names_.data() + entry->offset, entry->length);
            if (entry->isDir) {
                Level& level = levels_[depth];
                if (name != "." && name != ".." && level.dirs.find(name) == level.dirs.end()) {
                    level.dirs.emplace(name);
                    ++count.entered;
                    if (!path.empty()) path.push_back('/');
                    path.append(name);
                    if (++depth == levels_.size()) levels_.emplace_back();
                    ++count.listings;
                    first = true;
                    at = 0;
                    if (!List(path, false)) entries_.clear(); // back up at once
                    if (!entries_.empty())
                        count.names += static_cast<long long>(entries_.size()) - 2;
                }
            } else if (IsTmp(name)) {
                Level& level = levels_[depth];
                if (first || level.files.find(name) == level.files.end()) {
                    level.files.emplace(name);
                    ++count.matches;
                }
            }
            more = ++at < entries_.size();
            if (!more && depth > 0) {
                levels_[depth].dirs.clear();
                levels_[depth].files.clear();
                --depth;
                const std::size_t slash = path.rfind('/');
                path.erase(slash == std::string::npos ? 0 : slash);
                ++count.listings;
                first = false;
                at = 0;
                more = List(path, depth == 0) && !entries_.empty();
            }
        }
        count.ms = Ms(Clock::now() - start);
        return count;
    }

private:
    struct Entry {
        std::uint64_t key; // the first eight bytes of the order, upper-cased, for a quick compare
        std::uint32_t offset, length;
        bool isDir;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const
        {
            return std::hash<std::string_view>()(s);
        }
    };
    using Names = std::unordered_set<std::string, Hash, std::equal_to<>>;
    struct Level {
        Names dirs, files;
    };

    static bool IsTmp(std::string_view name)
    {
        if (name.size() < 4) return false;
        const char* e = name.data() + name.size() - 4;
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        return e[0] == '.' && up(e[1]) == 'T' && up(e[2]) == 'M' && up(e[3]) == 'P';
    }

    void Add(const char* name, std::size_t length, bool isDir)
    {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const unsigned char c = i < length ? ProgramByte(name[i]) : 0;
            key = key << 8 | (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        entries_.push_back({key, static_cast<std::uint32_t>(names_.size()),
                            static_cast<std::uint32_t>(length), isDir});
        names_.append(name, length);
    }

    bool List(const std::string& path, bool atRoot)
    {
        entries_.clear();
        names_.clear();
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
        const long fd =
            syscall(SYS_openat2, root_, path.empty() ? "." : path.c_str(), &how, sizeof how);
        if (fd < 0) return false;
        if (!atRoot) {
            Add(".", 1, true);
            Add("..", 2, true);
        }
        const std::size_t dots = entries_.size();
        bool good = true;
        while (true) {
            const ssize_t got = getdents64(static_cast<int>(fd), buffer_, sizeof buffer_);
            if (got <= 0) {
                good = got == 0;
                break;
            }
            for (ssize_t off = 0; off < got;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buffer_ + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                const std::size_t length = std::strlen(name);
                if ((length == 1 && name[0] == '.') ||
                    (length == 2 && name[0] == '.' && name[1] == '.'))
                    continue;
                bool isDir = d->d_type == DT_DIR;
                if (d->d_type == DT_UNKNOWN) {
                    struct stat st;
                    isDir = fstatat(static_cast<int>(fd), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISDIR(st.st_mode);
                }
                Add(name, length, isDir);
            }
        }
        ::close(static_cast<int>(fd));
        const std::string& names = names_;
        std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(dots), entries_.end(),
                  [&names](const Entry& a, const Entry& b) {
                      if (a.key != b.key) return a.key < b.key;
                      return ListingLess({names.data() + a.offset, a.length},
                                         {names.data() + b.offset, b.length});
                  });
        return good;
    }

    int root_ = -1;
    std::vector<Entry> entries_;
    std::string names_;
    std::vector<Level> levels_;
    alignas(8) char buffer_[32768];
};

// The best of a few walks by the floor walker (the tree is warm: the program walked it).
FloorCount TimeFloor(const std::string& dir, int runs)
{
    FloorWalker walker(dir);
    FloorCount best = walker.Walk();
    for (int i = 1; i < runs; ++i) {
        const FloorCount count = walker.Walk();
        if (count.ms < best.ms) best = count;
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Measuring

long long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

void Pump(int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Spawns a program with its output thrown away, waits for it and returns its time, or -1. With
// lines, its output is read and only its lines are counted: the benchmark's own memory must
// not grow with what find prints.
double TimeProgram(const std::vector<std::string>& args, long long* lines = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (lines) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) Die("pipe");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const auto start = Clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        Die("spawn " + args[0]);
    }
    if (lines) {
        ::close(pipeFds[1]);
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            *lines += std::count(buffer, buffer + got, '\n');
        ::close(pipeFds[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return Ms(end - start);
}

struct FindTime {
    double best = 0;
    long long lines = 0;
};

// find over the same tree: one warm-up run that counts its lines, then the best of a few.
FindTime TimeFind(const std::string& dir, int runs)
{
    const std::vector<std::string> args{"find", dir, "-xdev", "-name", "*.tmp"};
    FindTime result;
    if (TimeProgram(args, &result.lines) < 0) Die("find failed on " + dir);
    result.best = 1e18;
    for (int i = 0; i < runs; ++i)
        result.best = std::min(result.best, TimeProgram(args));
    return result;
}

// The main window, counting what the run asks of it and otherwise unchanged.
class CountingForm1 : public TForm1 {
public:
    long long pumps = 0;     // one per pass
    long long flagReads = 0; // one per pass and one per descent
    bool ShowFilesChecked() override
    {
        ++flagReads;
        return TForm1::ShowFilesChecked();
    }
    void ProcessMessages() override
    {
        ++pumps;
        TForm1::ProcessMessages();
    }
};
CountingForm1* Counting = nullptr;

struct SeenBox {
    std::string caption, text;
};

const char* const StartText = "Press ESCAPE or RIGHT MOUSEKEY to cancel search";

// Closes every modal box by its first button as soon as it is up, and notes when the start
// box went away: that is where a run's time begins.
class Answerer {
public:
    Answerer()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(1);
    }
    std::vector<SeenBox> boxes;
    std::function<void(Clock::time_point)> startClosed;
    bool answerAll = false; // the found-file question gets All, not its first button

private:
    void Poll()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        SeenBox seen{box->windowTitle().toStdString(), {}};
        for (auto* label : box->findChildren<QLabel*>())
            if (label->objectName() == QLatin1String("Message"))
                seen.text = label->text().toStdString();
        const auto buttons = box->findChildren<QPushButton*>();
        const auto now = Clock::now();
        QPushButton* all = nullptr;
        for (QPushButton* button : buttons)
            if (answerAll && button->text() == QLatin1String("&All")) all = button;
        if (all)
            all->click();
        else if (!buttons.isEmpty())
            buttons.first()->click();
        else if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->done(0);
        else
            box->close();
        if (seen.text == StartText && startClosed) startClosed(now);
        boxes.push_back(std::move(seen));
    }
    QTimer timer_;
};
Answerer* Boxes = nullptr;

// An Escape press at a set time after the walk began, made from another thread so that it
// lands wherever the walk happens to be; cancelled when the run ends first.
class EscapePress {
public:
    enum How { Posted, Xdotool };
    EscapePress(double afterMs, How how) : afterMs_(afterMs), how_(how) {}
    ~EscapePress() { Join(); }

    void Arm(Clock::time_point walkStart)
    {
        QWidget* target = Form1->Widget();
        // Made here: a key event made on another thread would create Qt's keyboard device there.
        const QString escape(QChar(27));
        auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, escape);
        auto* release = new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, escape);
        thread_ = std::thread([this, walkStart, target, press, release] {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto when =
                walkStart + std::chrono::microseconds(static_cast<long long>(afterMs_ * 1000));
            const bool cancelled = wake_.wait_until(lock, when, [this] { return cancelled_; });
            lock.unlock();
            if (cancelled || how_ != Posted) {
                delete press;
                delete release;
            }
            if (cancelled) return;
            if (how_ == Posted) {
                pressedAt = Clock::now();
                QCoreApplication::postEvent(target, press);
                QCoreApplication::postEvent(target, release);
                pressed = true;
            } else {
                // From xdotool's start: its own start-up counts against the run.
                pressedAt = Clock::now();
                pressed = true;
                failed = TimeProgram({"xdotool", "key", "Escape"}) < 0;
            }
        });
    }
    void Join()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool pressed = false;
    bool failed = false;           // xdotool did not succeed
    Clock::time_point pressedAt{}; // the post, or the start of xdotool

private:
    double afterMs_;
    How how_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

struct Run {
    bool started = false;   // the start box came and went
    bool completed = false; // Searching still set at the end: not cancelled
    double ms = 0;          // from the start box closing to StartButtonClick's return
    long long pumps = 0, descents = 0;
    int lines = 0;
    std::vector<SeenBox> boxes;
    Clock::time_point walkStart{}, end{};
};

// A run as a user starts it. Unless keepList, the status window is cleared and closed first;
// with it, the window stays as the last run left it.
Run Search(char drive, bool showFiles, EscapePress* press = nullptr, bool keepList = false)
{
    if (!keepList) {
        ListForm->ListBox1->Items()->Clear();
        ListForm->Close();
    }
    Form1->DriveComboBox1->SetDrive(drive);
    Form1->CheckBox1->SetChecked(showFiles);
    // As a user's click on Start would, the main window is the active one.
    Form1->Widget()->raise();
    Form1->Widget()->activateWindow();
    Pump(120);

    Run run;
    Boxes->boxes.clear();
    Boxes->startClosed = [&](Clock::time_point at) {
        run.started = true;
        run.walkStart = at;
        if (press) press->Arm(at);
    };
    Counting->pumps = 0;
    Counting->flagReads = 0;
    const int linesBefore = ListForm->ListBox1->Items()->Count();
    Form1->StartButton->Click();
    run.end = Clock::now();
    if (press) press->Join();
    Boxes->startClosed = nullptr;
    run.completed = Searching;
    run.ms = Ms(run.end - run.walkStart);
    run.pumps = Counting->pumps;
    run.descents = Counting->flagReads - Counting->pumps;
    run.lines = ListForm->ListBox1->Items()->Count() - linesBefore;
    run.boxes = Boxes->boxes;
    return run;
}

// ---------------------------------------------------------------------------------------------
// Report

struct Options {
    std::string label = "bench";
    bool judged = false;
    bool xdotool = false;
    std::string reference, wide, memory, million, scratch;
    double baselineMs = 0; // access: the reference run with accessibility off
};
Options Opt;
int Problems = 0;

void Line(const std::string& name, const std::string& value, const std::string& target, bool ok)
{
    std::string verdict;
    if (target.empty())
        verdict = "";
    else if (Opt.judged)
        verdict = ok ? " ok" : " MISSED";
    else
        verdict = ok ? " informational, within" : " informational, over";
    std::printf("%s %s: %s%s%s\n", Opt.label.c_str(), name.c_str(), value.c_str(),
                target.empty() ? "" : (" (target: " + target + ")").c_str(), verdict.c_str());
    std::fflush(stdout);
}

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void Problem(const std::string& text)
{
    ++Problems;
    std::printf("%s PROBLEM: %s\n", Opt.label.c_str(), text.c_str());
    std::fflush(stdout);
}

// A run that did not go as a normal run goes is reported, not measured silently.
bool CheckRun(const Run& run, const std::string& what, long long expectedLines, bool complete)
{
    bool good = true;
    if (!run.started) {
        Problem(what + ": the start box never came");
        return false;
    }
    for (std::size_t i = 1; i < run.boxes.size(); ++i) {
        Problem(what + ": unexpected box \"" + run.boxes[i].text + "\"");
        good = false;
    }
    if (complete && !run.completed) {
        Problem(what + ": the run was cancelled");
        good = false;
    }
    if (expectedLines >= 0 && run.lines != expectedLines) {
        Problem(what + Fmt(": %d list lines, expected %lld", run.lines, expectedLines));
        good = false;
    }
    return good;
}

void CheckCounts(const Run& run, const WalkCount& model, const std::string& what)
{
    const long long listings = 1 + 2 * run.descents;
    if (run.pumps != model.passes || run.descents != model.entered)
        Problem(what + Fmt(": the window saw %lld passes and %lld descents (%lld listings), the "
                           "model %lld passes and %lld descents",
                           run.pumps, run.descents, listings, model.passes, model.entered));
}

// Lines of a complete run: the header, then the found lines or "No files found.".
long long ExpectedLines(const Tree& tree) { return 1 + std::max(tree.matches, 1LL); }

// ---------------------------------------------------------------------------------------------
// Deletions after Escape during an All run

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

    ListForm->ListBox1->Items()->Clear();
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

Tree LoadTree(const std::string& dir)
{
    Tree tree;
    LoadDir(tree, dir, true);
    return tree;
}

// A run's time beside the floor's and find's on the same tree.
std::string Against(double ms, const FloorCount& floor, const FindTime& find)
{
    return Fmt("%.1f ms = %.2f x floor (%.1f ms), %.2f x find (%.1f ms)", ms, ms / floor.ms,
               floor.ms, ms / find.best, find.best);
}

// The floor's walk must be the program's: the same passes and directories entered.
void CheckFloor(const FloorCount& floor, const WalkCount& model, long long matches,
                const std::string& what)
{
    if (floor.passes != model.passes || floor.entered != model.entered || floor.matches != matches)
        Problem(what + Fmt(": the floor made %lld passes, entered %lld directories and found "
                           "%lld files, the model %lld, %lld and %lld",
                           floor.passes, floor.entered, floor.matches, model.passes, model.entered,
                           matches));
}

void TreeLine(const char* what, const FindTime& find, const FloorCount& floor, long long names)
{
    Line(what,
         Fmt("find %.1f ms, floor %.1f ms = %.2f x find, for %lld names (%lld entry passes, "
             "%lld listings, %lld directories entered)",
             find.best, floor.ms, floor.ms / find.best, names, floor.passes, floor.listings,
             floor.entered),
         "", true);
}

void PrepareRuns()
{
    // Idle: the windows created and shown, the run's settings made, nothing run yet.
    Pump(400);
    Form1->ComboBox1->SetText("*.tmp");
    Form1->Findnonstop1->Click();
    if (Form1->RadioButton1->Checked()) Form1->RadioButton2->SetChecked(true);
    Pump(100);
}

int Measure()
{
    // find first, in a process of its own: every tree is then as warm for the program's
    // first runs as for the floor's.
    const FindTime find = TimeFind(Opt.reference, 7);
    const FindTime wideFind = TimeFind(Opt.wide, 3);
    const FindTime memFind = TimeFind(Opt.memory, 3);
    const FindTime millionFind = TimeFind(Opt.million, 2);

    PrepareRuns();
    const long long idleKiB = PeakKiB();
    const Run memoryRun = Search('m', false);
    const long long memoryPeakKiB = PeakKiB();
    const Run millionRun = Search('n', false);
    const long long millionPeakKiB = PeakKiB();

    const Tree reference = LoadTree(Opt.reference);
    const Tree wide = LoadTree(Opt.wide);
    const Tree memory = LoadTree(Opt.memory);
    const WalkCount refCount = Simulate(reference);
    const WalkCount wideCount = Simulate(wide);
    const WalkCount memCount = Simulate(memory);

    // The floor on every tree, each the best of a few walks.
    const FloorCount floor = TimeFloor(Opt.reference, 7);
    const FloorCount wideFloor = TimeFloor(Opt.wide, 1);
    const FloorCount memFloor = TimeFloor(Opt.memory, 3);
    const FloorCount millionFloor = TimeFloor(Opt.million, 2);
    if (find.lines != reference.matches)
        Problem(Fmt("find printed %lld names, the tree holds %lld matches", find.lines,
                    reference.matches));
    CheckFloor(floor, refCount, reference.matches, "reference tree");
    CheckFloor(wideFloor, wideCount, wide.matches, "wide directory");
    CheckFloor(memFloor, memCount, memory.matches, "memory tree");
    if (millionFloor.matches != millionFind.lines)
        Problem(Fmt("million tree: the floor found %lld files, find %lld", millionFloor.matches,
                    millionFind.lines));

    CheckRun(memoryRun, "memory tree", ExpectedLines(memory), true);
    CheckCounts(memoryRun, memCount, "memory tree");
    CheckRun(millionRun, "million tree", 1 + std::max(millionFind.lines, 1LL), true);
    CheckCounts(millionRun, {millionFloor.passes, millionFloor.listings, millionFloor.entered},
                "million tree");

    Search('r', false); // warm-up
    const auto best = [&](bool showFiles, int runs) {
        Run bestRun;
        bestRun.ms = 1e18;
        for (int i = 0; i < runs; ++i) {
            const Run run = Search('r', showFiles);
            const std::string what =
                showFiles ? "reference, show files on" : "reference, show files off";
            CheckRun(run, what, ExpectedLines(reference), true);
            CheckCounts(run, refCount, what);
            if (run.ms < bestRun.ms) bestRun = run;
        }
        return bestRun;
    };
    const Run off = best(false, 5);
    const Run on = best(true, 5);

    // Five runs in a row as a user makes them: the status window stays open with its list.
    ListForm->ListBox1->Items()->Clear();
    ListForm->Show();
    std::vector<Run> row;
    for (int i = 0; i < 5; ++i) {
        row.push_back(Search('r', false, nullptr, true));
        CheckRun(row.back(), Fmt("run %d in a row", i + 1), ExpectedLines(reference), true);
    }

    // Bounded: a wide run that takes longer than this is cancelled and reported.
    const double wideLimitMs = 120000;
    EscapePress wideGuard(wideLimitMs, EscapePress::Posted);
    const Run wideRun = Search('w', false, &wideGuard);
    CheckRun(wideRun, "wide directory", -1, false);
    if (wideRun.completed) {
        CheckRun(wideRun, "wide directory", ExpectedLines(wide), true);
        CheckCounts(wideRun, wideCount, "wide directory");
    }

    // Escape presses at a few points of a walk over the reference tree.
    struct Press {
        double afterMs, latencyMs;
        bool ended;
    };
    const auto presses = [&](EscapePress::How how) {
        std::vector<Press> result;
        for (const double fraction : {0.3, 0.45, 0.6}) {
            const double afterMs = std::min({fraction * off.ms, fraction / 0.3 * 100.0, 300.0});
            EscapePress press(afterMs, how);
            const Run run = Search('r', false, &press);
            CheckRun(run, "responsiveness", -1, false);
            Press p{afterMs, -1, false};
            if (press.failed) Problem("responsiveness: xdotool key Escape failed");
            if (press.pressed && !run.completed) {
                p.ended = true;
                p.latencyMs = Ms(run.end - press.pressedAt);
            } else if (!press.pressed) {
                Problem(Fmt("responsiveness: the run ended before the press at %.0f ms", afterMs));
            }
            result.push_back(p);
        }
        return result;
    };
    const std::vector<Press> posted = presses(EscapePress::Posted);
    const std::vector<Press> typed =
        Opt.xdotool ? presses(EscapePress::Xdotool) : std::vector<Press>{};

    // The figures.
    const double findPerEntryUs = find.best * 1000 / static_cast<double>(reference.names);
    Line("reference tree",
         Fmt("%lld directories, %lld files (half of them *.tmp: f000.tmp, f002.tmp ...; the "
             "others .txt), %lld entry passes, %lld listings (by the walk's rule; the window's "
             "counts agree unless a PROBLEM line says otherwise)",
             static_cast<long long>(reference.dirs.size()),
             reference.names - static_cast<long long>(reference.dirs.size()) + 1, refCount.passes,
             refCount.listings),
         "", true);
    TreeLine("reference tree, find and floor", find, floor, reference.names);
    TreeLine("wide directory, find and floor", wideFind, wideFloor, wide.names);
    TreeLine("memory tree, find and floor", memFind, memFloor, memory.names);
    TreeLine("million tree, find and floor", millionFind, millionFloor, millionFloor.names);

    Line("reference run, show files off", Against(off.ms, floor, find),
         "at most 1.25 x floor and 1.3 x find",
         off.ms <= 1.25 * floor.ms && off.ms <= 1.3 * find.best);
    Line("reference run, show files on", Against(on.ms, floor, find), "at most 1.4 x floor",
         on.ms <= 1.4 * floor.ms);
    const double passUs = off.ms * 1000 / static_cast<double>(refCount.passes);
    const double passRatio = passUs / findPerEntryUs;
    Line("cost per entry pass, show files off",
         Fmt("%.3f us per pass / %.3f us per find entry = %.2f", passUs, findPerEntryUs, passRatio),
         "at most 1.5", passRatio <= 1.5);

    std::string each;
    for (const Run& run : row)
        each += Fmt("%s%.1f", each.empty() ? "" : ", ", run.ms);
    const double rowRatio = row.back().ms / row.front().ms;
    Line("five reference runs in a row, the status window left open and not cleared",
         Fmt("%s ms (%d lines at the end); the fifth = %.2f x the first; the first %s",
             each.c_str(), ListForm->ListBox1->Items()->Count(), rowRatio,
             Against(row.front().ms, floor, find).c_str()),
         "the fifth at most 1.1 x the first", rowRatio <= 1.1);

    Line("wide directory",
         Fmt("%lld subdirectories and %lld files in one directory, %lld entry passes, "
             "%lld listings: %s",
             static_cast<long long>(wide.dirs.size()) - 1,
             wide.names - static_cast<long long>(wide.dirs.size()) + 1, wideCount.passes,
             wideCount.listings, Against(wideRun.ms, wideFloor, wideFind).c_str()),
         "at most 1.3 x floor, complete within 120 s",
         wideRun.completed && wideRun.ms <= 1.3 * wideFloor.ms);

    const double perDir =
        static_cast<double>(memoryPeakKiB - idleKiB) * 1024 / static_cast<double>(memCount.entered);
    Line("memory, 100,000 directories",
         Fmt("peak %lld KiB after the run - %lld KiB idle = %lld KiB over %lld directories "
             "entered = %.1f bytes/dir (run %s)",
             memoryPeakKiB, idleKiB, memoryPeakKiB - idleKiB, memCount.entered, perDir,
             Against(memoryRun.ms, memFloor, memFind).c_str()),
         "at most 64 bytes/dir", memoryRun.completed && perDir <= 64);
    const double growthMiB = static_cast<double>(millionPeakKiB - idleKiB) / 1024;
    Line("memory, 1,000,000 files",
         Fmt("peak %lld KiB after the run - %lld KiB idle = %.1f MiB; %lld directories entered, "
             "%lld files found (run %s)",
             millionPeakKiB, idleKiB, growthMiB, millionFloor.entered, millionFind.lines,
             Against(millionRun.ms, millionFloor, millionFind).c_str()),
         "at most 40 MiB", millionRun.completed && growthMiB <= 40);

    const auto report = [&](const std::vector<Press>& list, const char* how) {
        double worst = 0;
        bool all = !list.empty();
        std::string pressed;
        for (const Press& p : list) {
            if (!pressed.empty()) pressed += ", ";
            if (p.ended) {
                worst = std::max(worst, p.latencyMs);
                pressed += Fmt("%.1f ms (pressed %.0f ms into the walk)", p.latencyMs, p.afterMs);
            } else {
                all = false;
                pressed += Fmt("no end (pressed %.0f ms into the walk)", p.afterMs);
            }
        }
        Line(std::string("responsiveness, Escape ") + how,
             Fmt("worst %.1f ms from the press to the run's end [%s]", worst, pressed.c_str()),
             "at most 50 ms", all && worst <= 50);
    };
    report(posted, "posted to the main window from another thread");
    if (Opt.xdotool) report(typed, "typed with xdotool, from the start of xdotool");
    if (!Opt.scratch.empty()) {
        ReportAllStops(EscapePress::Posted, "Escape posted to the main window from another thread");
        if (Opt.xdotool)
            ReportAllStops(EscapePress::Xdotool,
                           "Escape typed with xdotool, after a round trip and 1 ms");
    }

    if (Problems) std::printf("%s: %d problem(s), see above\n", Opt.label.c_str(), Problems);
    return Problems ? 1 : 0;
}

// The reference run once more, in a program started with accessibility on and a client
// listening, against the same run measured with accessibility off.
int MeasureAccess()
{
    PrepareRuns();
    // The side with accessibility off is measured the same way, in a program of its own, so
    // that the ratio compares like with like.
    const bool offSide = Opt.baselineMs == 0;
    if (offSide && QAccessible::isActive())
        Problem("accessibility is on in the program of the off side");
    if (!offSide && !QAccessible::isActive())
        Problem("accessibility is not active in this program");
    const Tree reference = LoadTree(Opt.reference);
    const WalkCount refCount = Simulate(reference);
    const FindTime find = TimeFind(Opt.reference, 7);
    const FloorCount floor = TimeFloor(Opt.reference, 7);
    Search('r', false); // warm-up
    Run best;
    best.ms = 1e18;
    for (int i = 0; i < 5; ++i) {
        const Run run = Search('r', false);
        CheckRun(run, "reference, accessibility on", ExpectedLines(reference), true);
        CheckCounts(run, refCount, "reference, accessibility on");
        if (run.ms < best.ms) best = run;
    }
    if (offSide) {
        Line("reference run, show files off, accessibility off, in a program of its own",
             Against(best.ms, floor, find), "", true);
        if (Problems) std::printf("%s: %d problem(s), see above\n", Opt.label.c_str(), Problems);
        return Problems ? 1 : 0;
    }
    const double ratio = best.ms / Opt.baselineMs;
    Line("reference run, show files off, accessibility on with a client listening to object "
         "and window events",
         Fmt("%s; = %.2f x the run with accessibility off (%.1f ms)",
             Against(best.ms, floor, find).c_str(), ratio, Opt.baselineMs),
         "at most 1.1 x the run with accessibility off", ratio <= 1.1);
    if (Problems) std::printf("%s: %d problem(s), see above\n", Opt.label.c_str(), Problems);
    return Problems ? 1 : 0;
}

// The offscreen platform tells of every window feature it lacks.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

bool AccessMode = false;

int Program()
{
    std::vector<TDrive> drives{{'r', Opt.reference, ""},
                               {'w', Opt.wide, ""},
                               {'m', Opt.memory, ""},
                               {'n', Opt.million, ""}};
    if (!Opt.scratch.empty()) drives.push_back({'d', Opt.scratch + "/doomed", ""});
    SetDrives(drives);
    Application->Initialize();
    CreateWindows(Counting);
    Answerer answerer;
    Boxes = &answerer;
    int code = 1;
    // Runs from inside the event loop, as a click on Start does.
    QTimer::singleShot(0, [&code] {
        code = AccessMode ? MeasureAccess() : Measure();
        Application->Terminate();
    });
    Application->Run();
    Boxes = nullptr;
    return code;
}

int Usage()
{
    std::fprintf(stderr, "usage: walkbench make reference|wide|memory|million DIR\n"
                         "       walkbench measure --label NAME [--judged] [--xdotool] "
                         "--reference DIR --wide DIR --memory DIR --million DIR "
                         "[--scratch DIR]\n"
                         "       walkbench access --label NAME [--judged] --reference DIR "
                         "--baseline MS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        const std::string kind = argv[2], dir = argv[3];
        int files = 0;
        if (kind == "reference")
            MakeReference(dir);
        else if (kind == "wide")
            MakeWide(dir);
        else if (kind == "memory")
            MakeLevels(dir, 5, 0, files);
        else if (kind == "million")
            MakeLevels(dir, 5, 10, files);
        else
            return Usage();
        return 0;
    }
    if (argc < 2) return Usage();
    if (std::strcmp(argv[1], "access") == 0)
        AccessMode = true;
    else if (std::strcmp(argv[1], "measure") != 0)
        return Usage();
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(Usage());
            return argv[++i];
        };
        if (a == "--label")
            Opt.label = value();
        else if (a == "--judged")
            Opt.judged = true;
        else if (a == "--xdotool")
            Opt.xdotool = true;
        else if (a == "--reference")
            Opt.reference = value();
        else if (a == "--wide")
            Opt.wide = value();
        else if (a == "--memory")
            Opt.memory = value();
        else if (a == "--million")
            Opt.million = value();
        else if (a == "--baseline")
            Opt.baselineMs = std::atof(value().c_str());
        else if (a == "--scratch")
            Opt.scratch = value();
        else
            return Usage();
    }
    if (Opt.reference.empty()) return Usage();
    if (AccessMode ? Opt.baselineMs < 0
                   : Opt.wide.empty() || Opt.memory.empty() || Opt.million.empty())
        return Usage();
    qInstallMessageHandler(QuietHandler);
    // Only the search program itself runs from argv; Qt sees no benchmark options.
    int qtArgc = 1;
    return PlatformMain(qtArgc, argv, Program);
}
