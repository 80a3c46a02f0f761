// A FUSE file system served by the test itself, whose calls can be held unanswered as a server
// that stops answering holds them.
#pragma once

#include <memory>
#include <string>

class BlockingFs {
public:
    // Why no such file system can be mounted here, or "" when one can (root, /dev/fuse and a
    // mount namespace of the test program's own, so that no other process sees it).
    static std::string Unavailable();

    // How the file system numbers its files: each file its own number, or the number of its
    // path, as sshfs does, so that a file the server put in another's place shows the same
    // number (and the same handle).
    enum class Numbers { PerFile, PerPath };

    // Mounts an empty tree, of type "fuse.scourlytest", on a new folder.
    explicit BlockingFs(Numbers numbers = Numbers::PerFile);
    // Fails every held call, unmounts and removes the folder; the threads that waited in the
    // file system's calls get on.
    ~BlockingFs();
    BlockingFs(const BlockingFs&) = delete;
    BlockingFs& operator=(const BlockingFs&) = delete;

    // The mount point.
    const std::string& Root() const;
    // Each makes the missing parent folders too.
    void File(const std::string& rel, const std::string& content = "");
    void Dir(const std::string& rel);
    bool Exists(const std::string& rel) const;
    // The server puts a new file with content in the place of the file rel, as a `mv` made on
    // the server does: its own modification time, and under PerPath the old one's number.
    void Replace(const std::string& rel, const std::string& content);

    // From now on every call is held, as by a server that went away.
    void HoldAll();
    // From now on the listing of folder rel ("" the root) is held, and only that.
    void HoldListingOf(const std::string& rel);
    // Once the listing of folder rel ("" the root) has been read to its end, every call is held.
    void HoldAllAfterListingOf(const std::string& rel);
    // From now on looking up rel (by its name in its folder, or its attributes) is held, and
    // only that.
    void HoldLookupOf(const std::string& rel);
    // From now on looking up rel, or reading its attributes, fails with error, as on a server
    // with a bad disk; only that.
    void FailLookupOf(const std::string& rel, int error);
    // From now on every change (a deletion, a new mode) is held, and only that.
    void HoldChanges();
    // Answers what was held and holds nothing more.
    void Release();
    // The calls held now, unanswered.
    int Held() const;
    // The held calls failed so far for being held past kHoldLimitMs: a caller that waited
    // that long had no deadline of its own.
    int FailedLate() const;
    // From now on listings give no entry kinds, as sshfs's listings from its cache give none.
    void UnknownTypes();
    // The lookups and attribute reads answered so far: what was asked about single entries.
    long Asked() const;
    // Waits up to milliseconds, serving the test's events, until a call is held.
    bool WaitForHeld(int milliseconds) const;

    // A call held longer than this is failed with EIO, so that a program that waits without
    // a deadline gets on, and its test fails on what it shows instead of hanging.
    static constexpr int kHoldLimitMs = 15000;

private:
    struct Server;
    std::unique_ptr<Server> server_;
};
