// One search run over a drive: its set-up, the directory walk, the name patterns and the
// handling of found files. The engine talks to the windows only through TSearchWindow and to
// the rest of the program only through the shared run state.
#pragma once

#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "patterns.h"
#include "runstate.h"
#include "searchwindow.h"

// What a test may ask of a run: the classic rule alone (every parent listed again after each
// return), a look in at each directory entered, and what the walk read.
struct TWalkProbe {
    bool Resume = true;
    bool KeepPath = true; // false: every listing resolves its whole path from the root
    // Called with CurPath once a directory entered has been listed.
    std::function<void(const AnsiString& curPath)> OnEnter;
    std::uint64_t Reads = 0;    // directory reads
    std::uint64_t Resumed = 0;  // returns that went on with a listing kept from before
    std::uint64_t Rebuilt = 0;  // deep listings whose whole path was resolved from the root
    std::uint64_t Reopened = 0; // returns whose directory was opened again for the proof
    bool WatchAtOnce = false;   // the directories above are watched from their first proof
    // Called with CurPath when a directory deep below the root has been opened from the one
    // above it, before it is watched.
    std::function<void(const AnsiString& curPath)> OnOpened{};
    // Called just before a directory above the current one is watched after its proofs, with its
    // depth (0 the root).
    std::function<void(std::size_t depth)> BeforeWatch{};
};

// Runs a whole search on the drive that the window selects and returns when it has ended.
// The window stays locked from the start message to the end lines.
void RunSearch(TSearchWindow& window, TWalkProbe* probe = nullptr);

// The kinds of a listed entry.
constexpr int kFileKind = 0;
constexpr int kDirectoryKind = 6;

// Names recorded in the directories on the walk's path, one level per directory from the
// root down to the current one. A directory is listed again only while it lies on the path,
// so what was recorded below it is never asked for once the walk has gone up from it.
class TLevelSet {
public:
    // The walk went down into a subdirectory of the current directory, or back up from it.
    void Enter();
    void Leave();
    // Whether name was recorded in the directory depth levels below the root (0 the root);
    // depth lies on the walk's path: at most the current depth.
    bool Contains(std::size_t depth, std::string_view name) const;
    // Records name in the current directory.
    void Insert(std::string_view name);
    std::size_t Depth() const { return depth_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const
        {
            return std::hash<std::string_view>()(s);
        }
    };
    using Names = std::unordered_set<AnsiString, Hash, std::equal_to<>>;
    std::vector<Names> levels_{1}; // kept for reuse below the current depth
    std::size_t depth_ = 0;
};

// The working state of one search run; it lives on the stack of RunSearch.
struct SearchRun {
    explicit SearchRun(TSearchWindow& window) : Window(window) {}
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    TSearchWindow& Window;
    TWalkProbe* Probe = nullptr;

    AnsiString CurPath; // "" at the root, else "\DIR\SUB"
    AnsiString Mask = "*.*";
    AnsiString ListPath; // drive letter + ":" + CurPath + "\" + Mask, kept in step with CurPath
    // Every directory entered and every file found, no limit on either, as far as the walk
    // can still ask for them.
    TLevelSet VisitedDirs;
    TLevelSet FoundFiles;
    int Depth = 0;
    int EntryKind = kFileKind;
    bool NoEntries = true;
    // The current listing is its directory's first, so none of its files was found before.
    bool FirstListing = true;
    bool DeleteAll = false;
    AnsiString FullName;
    AnsiString Marker;
    AnsiString Line; // the found line, kept between matches so that its capacity is reused
    TSearchRec SearchRec;
    TFileId Seen;     // the current match as read when it was found, before any question
    TListedId Listed; // or as its listing told it, where nothing was read
    // Deletions that failed under All, told in one box at the end: their number and the
    // messages of the first few.
    int FailedCount = 0;
    std::vector<AnsiString> Failures;
    // A listing went without answer within the deadline: the run was cut short by the drive.
    bool Unanswered = false;
    TNamePatterns Patterns;

    void Walk();
    void StepPath(std::string_view name);
    // path is CurPath + "\" + a name, or the path of an entry of a directory above.
    bool IsNewDir(std::string_view path) const;
    // The current entry's path from the drive root, CurPath + "\" + its name; built afresh on
    // every call, so no use depends on an earlier one.
    const AnsiString& EntryPath();

    bool IsNewMatch();
    void HandleFound();
    void DeleteFound();

private:
    // ListPath and the start of FullName, built afresh.
    void SetListPath();
    // A line for the folder CurPath names, which could not be listed for error.
    void TellUnlisted(const char* what, int error);
    // Shows text, ListPath or FullName, on the status line: handing over only what changed of
    // a path that may be megabytes long.
    void ShowPath(const AnsiString& text);
    AnsiString entryPath_; // kept between entries so that its capacity is reused
    // How many bytes of CurPath the path last shown still shares, once one was.
    bool pathShown_ = false;
    std::size_t pathSame_ = 0;
};
