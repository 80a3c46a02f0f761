// Calls that may never return: the file systems that can stop answering, read from the mount
// table, and guarded calls run on threads of their own and waited for with a deadline.
#include "guard.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "drives.h"

namespace {
// A network server can take some seconds to wake; a user who waits longer has given up.
std::atomic<int> deadline{10000};

thread_local bool inWorker = false;

// The serving of the window while a guarded call runs; empty: the application's pump alone.
std::function<bool()> waitHook;
// What serves the window outside every wait scope: the application installs it.
std::function<void()> windowServer;

bool Under(std::string_view path, std::string_view top)
{
    if (top == "/") return true;
    return path.substr(0, top.size()) == top &&
           (path.size() == top.size() || path[top.size()] == '/');
}

// "\040" in the mount table stands for a blank, and so on.
AnsiString Unescaped(std::string_view field)
{
    AnsiString plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            plain.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                              (field[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(field[i]);
        }
    }
    return plain;
}

// The mount points of the mount table with whether each may stop answering, read again only
// when the kernel says the table changed.
class MountTable {
public:
    // The mount point of the file system that may block holding path (absolute), or "".
    AnsiString BlockingMountOf(std::string_view path)
    {
        std::lock_guard lock(mutex_);
        Refresh();
        const Mount* best = nullptr;
        for (const Mount& mount : mounts_)
            if ((!best || mount.point.size() >= best->point.size()) && Under(path, mount.point))
                best = &mount;
        return best && best->mayBlock ? best->point : AnsiString();
    }
    // The same for a drive root, remembered until the table changes: a walk asks it for every
    // listing.
    AnsiString BlockingMountOfRoot(const AnsiString& root)
    {
        {
            std::lock_guard lock(mutex_);
            Refresh();
            const auto known = roots_.find(root);
            if (known != roots_.end()) return known->second;
        }
        AnsiString mount = BlockingMountOf(root);
        std::lock_guard lock(mutex_);
        roots_[root] = mount;
        return mount;
    }
    // What counts the calls on a mount that were given up while the file system owed them.
    std::shared_ptr<std::atomic<int>> Owed(const AnsiString& mount)
    {
        std::lock_guard lock(mutex_);
        auto& owed = owed_[mount];
        if (!owed) owed = std::make_shared<std::atomic<int>>(0);
        return owed;
    }

    void Watch()
    {
        std::lock_guard lock(mutex_);
        Refresh();
    }

private:
    struct Mount {
        AnsiString point;
        bool mayBlock;
    };

    void Refresh()
    {
        if (fd_ >= 0) {
            // A walk asks for every listing; a change is seen within a tenth of a second.
            const auto now = std::chrono::steady_clock::now();
            if (now - lastLook_ < std::chrono::milliseconds(100)) return;
            lastLook_ = now;
            pollfd changed{fd_, POLLPRI, 0};
            if (::poll(&changed, 1, 0) <= 0 || !(changed.revents & (POLLPRI | POLLERR))) return;
        } else {
            fd_ = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) return;
        }
        roots_.clear();
        mounts_.clear();
        AnsiString text;
        char buffer[16384];
        ssize_t got;
        ::lseek(fd_, 0, SEEK_SET);
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == AnsiString::npos) end = text.size();
            const std::string_view line = std::string_view(text).substr(at, end - at);
            at = end + 1;
            // device, mount point, type, ...
            const std::size_t a = line.find(' ');
            const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            const std::size_t c = b == std::string_view::npos ? b : line.find(' ', b + 1);
            if (c == std::string_view::npos) continue;
            mounts_.push_back({Unescaped(line.substr(a + 1, b - a - 1)),
                               MayBlockType(line.substr(b + 1, c - b - 1))});
        }
    }

    std::mutex mutex_;
    int fd_ = -1;
    std::chrono::steady_clock::time_point lastLook_{};
    std::vector<Mount> mounts_;
    std::map<AnsiString, AnsiString, std::less<>> roots_;
    std::map<AnsiString, std::shared_ptr<std::atomic<int>>, std::less<>> owed_;
};

MountTable& Mounts()
{
    static MountTable table;
    return table;
}

AnsiString Absolute(const AnsiString& path)
{
    if (!path.empty() && path[0] == '/') return path;
    // The kernel knows the current directory's path without asking its file system.
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return AnsiString();
    AnsiString absolute(cwd);
    if (path.empty() || path == ".") return absolute;
    if (absolute.back() != '/') absolute.push_back('/');
    return absolute + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

// What a guarded call and the thread that waits for it share.
struct Call {
    std::mutex mutex;
    std::condition_variable doneSignal;
    bool done = false;
    bool abandoned = false;
    int result = 0;
    std::shared_ptr<std::atomic<int>> owed;
};

bool Serve()
{
    if (waitHook) return waitHook();
    if (windowServer) windowServer();
    return false;
}
} // namespace

void WatchMounts() { Mounts().Watch(); }

bool MayBlockType(std::string_view type)
{
    static const std::set<std::string_view> types = {
        "nfs",      "nfs4",     "cifs",      "smb3", "smbfs",  "9p",     "fuse",  "fuseblk",
        "davfs",    "ceph",     "glusterfs", "afs",  "ncpfs",  "lustre", "gfs2",  "ocfs2",
        "virtiofs", "orangefs", "pvfs2",     "coda", "beegfs", "gpfs",   "sshfs", "vboxsf",
    };
    return type.starts_with("fuse.") || types.count(type) != 0;
}

AnsiString BlockingMountOf(const AnsiString& hostPath)
{
    const AnsiString absolute = Absolute(hostPath);
    return absolute.empty() ? AnsiString() : Mounts().BlockingMountOf(absolute);
}

AnsiString BlockingMountOfPath(const AnsiString& path)
{
    if (!IsDrivePath(path)) return BlockingMountOf(path);
    const TDrive* drive = FindDrive(path[0]);
    return drive ? Mounts().BlockingMountOfRoot(drive->Root) : AnsiString();
}

AnsiString MountToGuard(const AnsiString& path)
{
    return inWorker ? AnsiString() : BlockingMountOfPath(path);
}

int GuardDeadline() { return deadline; }
void SetGuardDeadline(int milliseconds) { deadline = milliseconds; }

TWaitScope::TWaitScope(std::function<bool()> serve)
    : saved_(std::exchange(waitHook, std::move(serve)))
{
}
TWaitScope::~TWaitScope() { waitHook = std::move(saved_); }

void SetWindowServer(std::function<void()> serve) { windowServer = std::move(serve); }

bool InGuardedCall() { return inWorker; }

int GuardedCall(const AnsiString& mount, bool changes, std::function<int()> call)
{
    if (inWorker || mount.empty()) return call();
    // A user who has given up begins nothing more.
    if (waitHook && waitHook()) return kGaveUp;
    auto state = std::make_shared<Call>();
    state->owed = Mounts().Owed(mount);
    // A file system that has not answered the last call given up will not answer this one.
    if (state->owed->load() > 0) return kNoAnswer;
    // The worker sees a table of its own: the window's thread may replace the shared one.
    auto drives = std::make_shared<const std::vector<TDrive>>(Drives());
    try {
        std::thread([state, drives, call = std::move(call)] {
            inWorker = true;
            SetThreadDrives(drives);
            const int result = call();
            std::lock_guard lock(state->mutex);
            state->result = result;
            state->done = true;
            if (state->abandoned) --*state->owed;
            state->doneSignal.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return EAGAIN;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(deadline.load());
    while (true) {
        {
            std::unique_lock lock(state->mutex);
            if (state->doneSignal.wait_for(lock, std::chrono::milliseconds(2),
                                           [&] { return state->done; }))
                return state->result;
        }
        const bool gaveUp = Serve();
        std::lock_guard lock(state->mutex);
        if (state->done) return state->result;
        if (gaveUp || Clock::now() >= end) {
            state->abandoned = true;
            ++*state->owed;
            return changes ? kMayStillHappen : gaveUp ? kGaveUp : kNoAnswer;
        }
    }
}

int DriveAnswers(char letter)
{
    const TDrive* drive = FindDrive(letter);
    if (!drive) return ENODEV;
    const AnsiString mount = MountToGuard(AnsiString{letter, ':'});
    if (mount.empty()) return 0;
    // The server is asked: the figures of a file system are never answered from a cache.
    return GuardedCall(mount, false, [root = drive->Root] {
        struct statvfs vfs;
        return statvfs(root.c_str(), &vfs) == 0 ? 0 : errno;
    });
}

struct TRootProbe::Shared {
    std::atomic<State> state{State::Waiting};
};

TRootProbe::TRootProbe(const AnsiString& root) : shared_(std::make_shared<Shared>())
{
    try {
        std::thread([shared = shared_, root] {
            struct stat st;
            struct statvfs vfs;
            const bool answered = stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                  statvfs(root.c_str(), &vfs) == 0;
            shared->state = answered ? State::Answered : State::Failed;
        }).detach();
    } catch (const std::system_error&) {
        shared_->state = State::Failed;
    }
}

TRootProbe::State TRootProbe::Now() const { return shared_->state.load(); }
