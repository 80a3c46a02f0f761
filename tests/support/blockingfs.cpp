// A FUSE file system served by a thread of the test, speaking the kernel's protocol on
// /dev/fuse directly: a small tree in memory whose calls can be held unanswered.
#include "blockingfs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <filesystem>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "fixture.h"

namespace {
// A mount namespace of this program's own, made before any thread starts (a thread made later
// shares it): no other process, another test's drive list among them, ever sees the mount, and
// the kernel takes the mount away when the program ends however it ends.
std::string PrivateMounts()
{
    // The cheap checks come first, so the program leaves the shared mount namespace only where a
    // mount could follow. The first problem met is the text returned; "" means that all three
    // steps worked.
    if (geteuid() != 0) return "mounting a FUSE file system needs root";
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    ::close(fuse);
    return EnterOwnMountNamespace();
}
const std::string namespaceProblem = PrivateMounts();

using Clock = std::chrono::steady_clock;

// An id is a position in Tree::nodes, so a node is never erased, only marked gone: erasing one
// would renumber those after it while the kernel still uses the old numbers.
struct Node {
    std::string name;
    std::uint64_t parent = 0;
    bool dir = false;
    // Child() passes over a gone node but Find() still returns it, so a file deleted or replaced
    // while open goes on answering under its id.
    bool gone = false;
    std::string content;
    timespec modified{}; // when it was made or its content last set
};

timespec Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The server runs in a process of its own: a test program that is killed while one of its
// threads waits in a call that was already read could never end, as the kernel waits for the
// answer of a call under way, and only a server that outlives the program gives it (or ends the
// connection by ending).
struct Tree {
    int fd = -1;
    std::vector<Node> nodes; // node id i + 1
    bool perPath = false;
    bool holdAll = false;
    bool holdChanges = false;
    // 0 stands for no node here and in the ids below, as real ids start at 1.
    std::uint64_t holdListing = 0;
    std::uint64_t holdAfterListing = 0; // once this folder's listing has been read to its end
    std::uint64_t holdLookup = 0;
    std::uint64_t failLookup = 0;
    int failError = 0;
    struct Held {
        std::vector<char> request;
        // When the call was read, on the steady clock, so that setting the system time does not
        // change how long it is held.
        Clock::time_point since;
    };
    // Whole requests in the order they came, which is also the order 'R' answers them in.
    std::vector<Held> held;
    long failedLate = 0;
    bool unknownTypes = false; // listings give no entry kinds
    long asked = 0;            // lookups and attribute reads answered

    // Node ids of the folders and files of a relative path, made as needed.
    std::uint64_t Make(const std::string& rel, bool dir)
    {
        // For "a/b.txt" with dir false, the first round makes "a" a folder, as more follows, and
        // the second makes "b.txt" a file. "" skips the loop and gives 1, the root. A part already
        // there is taken as it is, whatever dir says.
        std::uint64_t at = 1;
        std::size_t from = 0;
        while (from < rel.size()) {
            const std::size_t slash = rel.find('/', from);
            const bool last = slash == std::string::npos;
            const std::string name = rel.substr(from, last ? std::string::npos : slash - from);
            std::uint64_t found = Child(at, name);
            if (!found) {
                // This may move the nodes in memory, so a Node* taken before Make() must not be
                // used after it; callers run Find() on the id it returns.
                nodes.push_back({name, at, !last || dir, false, "", Now()});
                found = nodes.size();
            }
            at = found;
            if (last) break;
            from = slash + 1;
        }
        return at;
    }
    std::uint64_t Child(std::uint64_t parent, const std::string& name) const
    {
        // Make() looks here before it adds a node, so at most one living node has a given parent
        // and name. The root is left out, as it is no folder's entry.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (!nodes[i].gone && nodes[i].parent == parent && nodes[i].name == name && i > 0)
                return i + 1;
        return 0;
    }
    Node* Find(std::uint64_t id)
    {
        return id >= 1 && id <= nodes.size() ? &nodes[id - 1] : nullptr;
    }

    void Reply(std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0)
    {
        // The kernel takes each write as one whole answer, so header and data go out in a single
        // writev. Callers give the error as a positive errno and it is negated here, as the
        // protocol wants.
        fuse_out_header out{};
        // The kernel pairs an answer with its call by this number, which is why a held call can be
        // answered after later ones.
        out.unique = unique;
        out.error = -error;
        if (error) size = 0;
        out.len = static_cast<std::uint32_t>(sizeof out + size);
        iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(data), size}};
        // ENOENT: the call was interrupted meanwhile; nobody waits for the answer.
        if (::writev(fd, parts, size ? 2 : 1) < 0) return;
    }

    fuse_attr AttrOf(std::uint64_t id, const Node& node) const
    {
        fuse_attr attr{};
        attr.ino = id;
        attr.mode = node.dir ? S_IFDIR | 0755 : S_IFREG | 0644;
        attr.nlink = node.dir ? 2 : 1;
        attr.size = node.content.size();
        attr.blksize = 4096;
        attr.mtime = attr.ctime = static_cast<std::uint64_t>(node.modified.tv_sec);
        attr.mtimensec = attr.ctimensec = static_cast<std::uint32_t>(node.modified.tv_nsec);
        return attr;
    }

    void Answer(const std::vector<char>& request)
    {
        // This also runs for calls held earlier, so it goes by the tree as it is now: a held
        // deletion takes the file away only when it is answered.
        fuse_in_header in;
        std::memcpy(&in, request.data(), sizeof in);
        const char* arg = request.data() + sizeof in;
        Node* node = Find(in.nodeid);
        switch (in.opcode) {
        case FUSE_LOOKUP: {
            ++asked;
            // The argument of a lookup is the name itself, ending in a NUL, right behind the
            // header.
            const std::uint64_t child = node ? Child(in.nodeid, arg) : 0;
            if (!child) return Reply(in.unique, ENOENT);
            if (child == failLookup) return Reply(in.unique, failError);
            // The validity times stay 0, so the kernel does not rely on its cached name and
            // attributes but asks again. That is how a hold, a failure or a replaced file shows at
            // the next call.
            fuse_entry_out entry{};
            entry.nodeid = child;
            entry.attr = AttrOf(child, *Find(child));
            return Reply(in.unique, 0, &entry, sizeof entry);
        }
        case FUSE_GETATTR:
        // A SETATTR is answered like a GETATTR, with the attributes as they stand; the node is not
        // changed.
        case FUSE_SETATTR: {
            ++asked;
            if (!node) return Reply(in.unique, ENOENT);
            if (in.nodeid == failLookup) return Reply(in.unique, failError);
            fuse_attr_out attr{};
            attr.attr = AttrOf(in.nodeid, *node);
            return Reply(in.unique, 0, &attr, sizeof attr);
        }
        case FUSE_OPENDIR:
        case FUSE_OPEN: {
            if (!node) return Reply(in.unique, ENOENT);
            if (node->dir != (in.opcode == FUSE_OPENDIR))
                return Reply(in.unique, node->dir ? EISDIR : ENOTDIR);
            // The file handle stays 0: READ and READDIR find their node by its id, so nothing has
            // to be kept for an open file.
            fuse_open_out open{};
            return Reply(in.unique, 0, &open, sizeof open);
        }
        case FUSE_READDIR: {
            fuse_read_in read;
            std::memcpy(&read, arg, sizeof read);
            std::vector<char> out;
            std::uint64_t index = 0;
            for (std::size_t i = 1; i < nodes.size(); ++i) {
                const Node& child = nodes[i];
                if (child.gone || child.parent != in.nodeid) continue;
                // The offset is the off of the last entry the kernel took, a count of entries.
                // With three children and offset 2, two are passed over and the third goes out
                // with off 3.
                if (index++ < read.offset) continue;
                // Records are padded to 8 bytes: a name of 3 letters needs 24 + 3 = 27 and takes
                // 32, the rest zeros from the resize.
                const std::size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + child.name.size());
                // A record goes out whole or not at all; the next call starts with the one left
                // out.
                if (out.size() + size > read.size) break;
                const std::size_t at = out.size();
                out.resize(at + size, 0);
                fuse_dirent entry{};
                entry.ino = i + 1;
                entry.off = index;
                entry.namelen = static_cast<std::uint32_t>(child.name.size());
                entry.type = unknownTypes ? DT_UNKNOWN : child.dir ? DT_DIR : DT_REG;
                std::memcpy(out.data() + at, &entry, FUSE_NAME_OFFSET);
                std::memcpy(out.data() + at + FUSE_NAME_OFFSET, child.name.data(),
                            child.name.size());
            }
            // An empty answer marks the end of the listing. It still goes out itself, as Holds()
            // was asked before; the calls read after it are held.
            if (out.empty() && in.nodeid == holdAfterListing) holdAll = true;
            return Reply(in.unique, 0, out.data(), out.size());
        }
        case FUSE_READ: {
            fuse_read_in read;
            std::memcpy(&read, arg, sizeof read);
            if (!node) return Reply(in.unique, ENOENT);
            const std::string& text = node->content;
            // Both values are cut to the text: of 10 bytes, offset 8 and size 4096 give the last
            // 2, and offset 20 gives none, which the reader takes as the end of the file.
            const std::size_t from = std::min<std::size_t>(read.offset, text.size());
            const std::size_t size = std::min<std::size_t>(read.size, text.size() - from);
            return Reply(in.unique, 0, text.data() + from, size);
        }
        case FUSE_STATFS: {
            fuse_statfs_out statfs{};
            // Fixed figures: 1000 blocks of 4096 bytes, half of them free.
            statfs.st.blocks = 1000;
            statfs.st.bfree = statfs.st.bavail = 500;
            statfs.st.bsize = statfs.st.frsize = 4096;
            statfs.st.namelen = 255;
            return Reply(in.unique, 0, &statfs, sizeof statfs);
        }
        case FUSE_UNLINK: {
            const std::uint64_t child = node ? Child(in.nodeid, arg) : 0;
            if (!child) return Reply(in.unique, ENOENT);
            Find(child)->gone = true;
            return Reply(in.unique, 0);
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_ACCESS: return Reply(in.unique, 0);
        // Making folders or writing through the mount ends here. Deletion is the one change the
        // tree takes from the kernel; the others come as commands.
        default: return Reply(in.unique, ENOSYS);
        }
    }

    void Init(const fuse_in_header& in, const char* arg)
    {
        fuse_init_in init;
        std::memcpy(&init, arg, sizeof init);
        // The flags stay 0, so no optional feature of the protocol is agreed on.
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        // Both sides must speak the same minor version, so the lower of the two is taken.
        out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = init.max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 65536;
        out.time_gran = 1;
        Reply(in.unique, 0, &out, sizeof out);
    }

    bool Holds(const fuse_in_header& in, const char* arg) const
    {
        if (holdAll) return in.opcode != FUSE_FLUSH; // the kernel waits for a flush whatever comes
        if (holdChanges && (in.opcode == FUSE_UNLINK || in.opcode == FUSE_SETATTR)) return true;
        // The hold is on a node id, not on a path: a file put in its place under a new id is not
        // held.
        if (holdLookup && ((in.opcode == FUSE_LOOKUP && Child(in.nodeid, arg) == holdLookup) ||
                           (in.opcode == FUSE_GETATTR && in.nodeid == holdLookup)))
            return true;
        // The opening is held as well as the reading, so a caller waits whether the hold was set
        // before it opened the folder or while it was reading.
        return holdListing && in.nodeid == holdListing &&
               (in.opcode == FUSE_OPENDIR || in.opcode == FUSE_READDIR ||
                in.opcode == FUSE_READDIRPLUS);
    }

    // One thread does all the work, so the tree needs no lock. Each round fails the calls held too
    // long, then takes a command, then a request. It returns when the test ends it or the
    // connection is gone.
    void Serve(int commands)
    {
        // The kernel refuses a read whose buffer could not take its largest request; this is well
        // above max_write and the headers.
        std::vector<char> buffer(1 << 20);
        while (true) {
            // The wait ends after 100 ms at the latest, so the hold limit is checked even when
            // neither side sends anything.
            pollfd fds[2] = {{fd, POLLIN, 0}, {commands, POLLIN, 0}};
            ::poll(fds, 2, 100);
            const auto limit = Clock::now() - std::chrono::milliseconds(BlockingFs::kHoldLimitMs);
            // The predicate also answers the call, which works because erase_if runs it exactly
            // once for each element.
            std::erase_if(held, [&](const Held& h) {
                if (h.since > limit) return false;
                fuse_in_header in;
                std::memcpy(&in, h.request.data(), sizeof in);
                Reply(in.unique, EIO);
                ++failedLate;
                return true;
            });
            if (fds[1].revents && !Command(commands)) return;
            if (!(fds[0].revents & POLLIN)) {
                if (fds[0].revents & (POLLERR | POLLHUP)) return;
                continue;
            }
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0) {
                // ENOENT means the call was interrupted before it could be read, and EAGAIN that
                // nothing is waiting. Other errors, such as ENODEV after an unmount, end the
                // server.
                if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
                return;
            }
            if (static_cast<std::size_t>(got) < sizeof(fuse_in_header)) continue;
            fuse_in_header in;
            std::memcpy(&in, buffer.data(), sizeof in);
            const char* arg = buffer.data() + sizeof in;
            // These are dropped without an answer. Ids are not used again, so there is nothing to
            // forget, and a held call that is interrupted stays held.
            if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET ||
                in.opcode == FUSE_INTERRUPT)
                continue;
            // This comes before Holds(), as the kernel sends no other call until INIT is answered.
            if (in.opcode == FUSE_INIT) {
                Init(in, arg);
                continue;
            }
            std::vector<char> request(buffer.data(), buffer.data() + got);
            if (Holds(in, arg))
                held.push_back({std::move(request), Clock::now()});
            else
                Answer(request);
        }
    }

    // One command of the test: an operation letter, a path, a NUL and a text; answered by a
    // number. False when the test has gone or asked the server to end.
    bool Command(int commands)
    {
        // The socket keeps message borders, so one recv takes one command. Letter, path, NUL and
        // text must fit in this buffer together.
        char message[65536];
        const ssize_t got = ::recv(commands, message, sizeof message, 0);
        if (got <= 0) return false;
        const std::string rel(message + 1);
        // For "Fa/b", a NUL and "hi", got is 7 and relEnd is 1 + 3 + 1 = 5, which leaves 2 bytes
        // of text. The text goes by length, so it may hold NULs.
        const std::size_t relEnd = 1 + rel.size() + 1;
        const std::string text =
            static_cast<std::size_t>(got) > relEnd
                ? std::string(message + relEnd, static_cast<std::size_t>(got) - relEnd)
                : std::string();
        long answer = 0;
        switch (message[0]) {
        case 'F': {
            Node* node = Find(Make(rel, false));
            node->content = text;
            node->modified = Now();
            break;
        }
        case 'P': {
            // A new file in the place of the old: under its own node, or the old one's where
            // the numbers follow the path.
            if (const std::uint64_t old = Exists(rel) ? Make(rel, false) : 0; old && !perPath)
                Find(old)->gone = true;
            // With the old node gone, Make() adds one with a new id; under PerPath it finds the
            // old one again.
            Node* node = Find(Make(rel, false));
            node->content = text;
            node->modified = Now();
            break;
        }
        case 'D': Make(rel, true); break;
        case 'A': holdAll = true; break;
        case 'C': holdChanges = true; break;
        // Make() gives an id even for a path that is not there yet, so a hold can be set first.
        case 'L': holdListing = Make(rel, true); break;
        case 'S': holdAfterListing = Make(rel, true); break;
        case 'N': holdLookup = Make(rel, false); break;
        case 'O':
            failLookup = Make(rel, false);
            failError = std::stoi(text);
            break;
        case 'R':
            // The holds must be cleared before the answers: a held READDIR that reaches the end of
            // its listing would otherwise set holdAll again. Failures set by 'O' and unknownTypes
            // stay.
            holdAll = holdChanges = false;
            holdListing = holdAfterListing = holdLookup = 0;
            for (const Held& h : held)
                Answer(h.request);
            held.clear();
            break;
        case 'H': answer = static_cast<long>(held.size()); break;
        case 'T': answer = failedLate; break;
        case 'U': unknownTypes = true; break;
        case 'K': answer = asked; break;
        case 'E': answer = Exists(rel); break;
        case 'X': return false;
        }
        // Commands without a result are answered too, with 0, as Ask() waits for a number.
        return ::send(commands, &answer, sizeof answer, MSG_NOSIGNAL) == sizeof answer;
    }

    bool Exists(const std::string& rel) const
    {
        // Unlike Make(), this adds nothing: the first missing part gives 0 and ends the walk. ""
        // is the root and exists.
        std::uint64_t at = 1;
        std::size_t from = 0;
        while (at && from < rel.size()) {
            const std::size_t slash = rel.find('/', from);
            at = Child(at, rel.substr(from, slash == std::string::npos ? slash : slash - from));
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        return at != 0;
    }
};
} // namespace

struct BlockingFs::Server {
    std::string root;
    bool mounted = false;
    pid_t child = -1;
    int commands = -1;

    // Returns only after the server has carried the command out, so a hold is in force for the
    // next call. Two threads must not ask at once, as an answer does not tell whose it is.
    long Ask(char op, const std::string& rel = "", const std::string& text = "") const
    {
        std::string message(1, op);
        message += rel;
        message.push_back('\0');
        message += text;
        long answer = -1;
        if (::send(commands, message.data(), message.size(), MSG_NOSIGNAL) < 0 ||
            ::recv(commands, &answer, sizeof answer, 0) != sizeof answer)
            throw std::runtime_error("the FUSE server has gone");
        return answer;
    }
};

std::string BlockingFs::Unavailable() { return namespaceProblem; }

BlockingFs::BlockingFs(Numbers numbers) : server_(std::make_unique<Server>())
{
    if (!namespaceProblem.empty()) throw std::runtime_error(namespaceProblem);
    Server& s = *server_;
    std::string folder = (std::filesystem::temp_directory_path() / "scourly-fuse-XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
    s.root = folder;
    // Non-blocking, so that a read with nothing to fetch returns to the loop and commands are
    // still served.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    int pair[2];
    if (fd < 0 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error(std::string("/dev/fuse: ") + std::strerror(errno));
    // The kernel reads rootmode as octal: 40000 is S_IFDIR. allow_other lets processes of other
    // users in too.
    const std::string options =
        "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    // The mount is there before anyone serves it: calls wait until the child has answered INIT.
    if (mount("scourlytest", s.root.c_str(), "fuse.scourlytest", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("mount fuse: ") + std::strerror(errno));
    }
    s.mounted = true;
    const pid_t parent = getpid();
    s.child = fork();
    if (s.child == 0) {
        // Ends with the test program, which ends the connection and every call still waiting.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the program ended between fork and prctl, no signal would come any more; a changed
        // parent tells of that case.
        if (getppid() != parent) _exit(0);
        ::close(pair[0]);
        Tree tree;
        tree.fd = fd;
        tree.perPath = numbers == Numbers::PerPath;
        // The root must be the first node, as the walks start at id 1.
        tree.nodes.push_back({"", 0, true, false, "", Now()});
        tree.Serve(pair[1]);
        // _exit, as the exit handlers and static objects copied by the fork belong to the test
        // program.
        _exit(0);
    }
    ::close(fd);
    ::close(pair[1]);
    // With the program's copies closed, the child alone holds the /dev/fuse descriptor, so its end
    // closes the connection.
    s.commands = pair[0];
    if (s.child < 0) throw std::runtime_error("fork failed");
}

BlockingFs::~BlockingFs()
{
    Server& s = *server_;
    if (s.child > 0) {
        // The server's end closes the connection: every call still waiting fails at once.
        const char stop[2] = {'X', '\0'};
        // 'X' gets no answer, so this does not go through Ask(); waitpid tells when the server has
        // ended.
        if (::send(s.commands, stop, sizeof stop, MSG_NOSIGNAL) < 0) kill(s.child, SIGKILL);
        waitpid(s.child, nullptr, 0);
    }
    if (s.commands >= 0) ::close(s.commands);
    // Detaching works even while something still uses the mount, and it must come before rmdir,
    // which fails on a mount point.
    if (s.mounted) umount2(s.root.c_str(), MNT_DETACH);
    if (!s.root.empty()) ::rmdir(s.root.c_str());
}

const std::string& BlockingFs::Root() const { return server_->root; }
void BlockingFs::File(const std::string& rel, const std::string& content)
{
    server_->Ask('F', rel, content);
}
void BlockingFs::Dir(const std::string& rel) { server_->Ask('D', rel); }
// Asked over the socket, not through the mount, so it answers even while every call is held.
bool BlockingFs::Exists(const std::string& rel) const { return server_->Ask('E', rel) != 0; }
void BlockingFs::Replace(const std::string& rel, const std::string& content)
{
    server_->Ask('P', rel, content);
}
void BlockingFs::HoldAll() { server_->Ask('A'); }
void BlockingFs::HoldChanges() { server_->Ask('C'); }
void BlockingFs::HoldListingOf(const std::string& rel) { server_->Ask('L', rel); }
void BlockingFs::HoldAllAfterListingOf(const std::string& rel) { server_->Ask('S', rel); }
void BlockingFs::HoldLookupOf(const std::string& rel) { server_->Ask('N', rel); }
void BlockingFs::FailLookupOf(const std::string& rel, int error)
{
    // The error travels as text and must be a positive errno, such as EIO, since Reply() negates
    // it.
    server_->Ask('O', rel, std::to_string(error));
}
void BlockingFs::Release() { server_->Ask('R'); }
int BlockingFs::Held() const { return static_cast<int>(server_->Ask('H')); }

int BlockingFs::FailedLate() const { return static_cast<int>(server_->Ask('T')); }
void BlockingFs::UnknownTypes() { server_->Ask('U'); }
// A held call counts once it is answered on release, and not at all when it fails at the hold
// limit.
long BlockingFs::Asked() const { return server_->Ask('K'); }

bool BlockingFs::WaitForHeld(int milliseconds) const
{
    QElapsedTimer clock;
    clock.start();
    // Events are served between the checks, as the call awaited may be started by this thread's
    // own event loop. Held() comes before the clock, so even 0 ms gives one check.
    while (Held() == 0) {
        if (clock.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
