// One search run: its set-up and end, and the directory walk by the re-listing rule.
#include "searchrun.h"

#include <algorithm>

#include "drives.h"

#include "found.h"
#include "guard.h"

namespace {
// Every entry, told by its kind alone: a match's other attributes are read when it is deleted.
constexpr int kListing = faAnyFile | faKindOnly;
} // namespace

namespace {
// Why a listing failed, as the user is told: a deadline passed is the drive not answering.
AnsiString ListingError(int error)
{
    return error == kNoAnswer ? AnsiString("the drive does not answer") : SysErrorMessage(error);
}

AnsiString DriveErrorText(int error)
{
    return "Error reading drive: " + AnsiString(1, SearchDrive) + " (" + ListingError(error) + ")";
}

// A drive that may stop answering is asked first, the window locked and served meanwhile; one
// that does not answer is told about and not searched.
bool DriveAnswering(TSearchWindow& window)
{
    const TDrive* drive = FindDrive(SearchDrive);
    if (!drive || BlockingMountOf(drive->Root).empty()) return true;
    window.Lock();
    const int error = DriveAnswers(SearchDrive);
    window.Unlock();
    if (error == 0) return true;
    window.Message(DriveErrorText(error));
    return false;
}

void Run(TSearchWindow& window, bool& locked, TWalkProbe* probe)
{
    SearchRun run(window);
    run.Probe = probe;

    SearchDrive = UpCase(window.SelectedDrive());
    if (!DriveAnswering(window)) return;
    DiskSizeBefore = IntToStr(FreeKB(SearchDrive));
    window.Lock();
    locked = true;
    window.Message("Press ESCAPE or RIGHT MOUSEKEY to cancel search");
    window.SetTitle(TitleSearching);
    DeletedCount = 0;
    FoundCount = 0;
    PromptMode = window.PromptChecked();
    run.Patterns.PreparePatterns({window.PatternText(1), window.PatternText(2),
                                  window.PatternText(3), window.PatternText(4)});
    Searching = true;
    const TNamePatterns& p = run.Patterns;
    window.AddListLine("Search " + IntToStr(SearchNo) + ". [ " + p.Pattern(1) + ", " +
                       p.Pattern(2) + ", " + p.Pattern(3) + ", " + p.Pattern(4) + " ]");
    ++SearchNo;

    // A drive whose root is no longer the folder it was is not searched at all.
    AnsiString changed = DriveChangedText(SearchDrive);
    if (changed.empty()) {
        // Escape ends a wait for a drive that does not answer as it ends the walk.
        TWaitScope wait([&window] {
            window.ProcessMessagesNow();
            return !Searching;
        });
        run.Walk();
        if (run.NoEntries) changed = DriveChangedText(SearchDrive);
    }

    FindClose(run.SearchRec);
    window.EnableClear();
    window.SetTitle(TitleDone);
    const AnsiString drive(1, SearchDrive);
    if (run.NoEntries) {
        window.Message(!changed.empty() ? changed
                       : run.Unanswered
                           ? DriveErrorText(kNoAnswer)
                           : "Error reading drive: " + drive + " (No files or drive not ready)");
        window.AddListLine("Error reading drive: " + drive);
    } else {
        if (FoundCount == 0) window.AddListLine("No files found.");
        DiskSizeAfter = IntToStr(FreeKB(SearchDrive));
        window.ShowStatusWindow();
        // What the walk did not reach was cut off by the drive, not searched and found empty.
        if (run.Unanswered) window.Message(DriveErrorText(kNoAnswer));
        // Beside the list, whose lines of these files stay unmarked.
        if (run.FailedCount) window.Message(FailuresText(run.FailedCount, run.Failures));
    }
    window.Unlock();
    locked = false;
    window.SetStatusText("Right MouseKey = QuickMenu");
}
} // namespace

void RunSearch(TSearchWindow& window, TWalkProbe* probe)
{
    bool locked = false;
    try {
        Run(window, locked, probe);
    } catch (...) {
        // The error goes on to the platform's error box; the window must not stay locked.
        Searching = false;
        if (locked) window.Unlock();
        throw;
    }
}

void SearchRun::Walk()
{
    const AnsiString& name = SearchRec.Name;
    // The drive is listed thousands of times: its root is opened once, for the whole walk.
    SearchRec.KeepRoot = true;
    SearchRec.Resume = !Probe || Probe->Resume;
    SearchRec.KeepPath = !Probe || Probe->KeepPath;
    if (Probe && Probe->WatchAtOnce) SearchRec.WatchAfter = 1;
    if (Probe && Probe->OnOpened) SearchRec.OpenedBelow = [this] { Probe->OnOpened(CurPath); };
    // A directory entered before that matches no pattern is passed over whatever it is now:
    // entered already if a directory, no match if a file.
    SearchRec.KindMatters = [this](const AnsiString& entry) {
        return !VisitedDirs.Contains(VisitedDirs.Depth(), entry) || Patterns.MatchesPatterns(entry);
    };
    if (Probe) SearchRec.BeforeWatch = Probe->BeforeWatch;
    SetListPath();
    int r = FindFirst(ListPath, kListing, SearchRec);
    Unanswered = r == kNoAnswer;
    while (r == 0 && Searching) {
        // The listing of the directory entered in this pass failed, and was told.
        bool told = false;
        NoEntries = false;
        EntryKind = (SearchRec.Attr & faDirectory) ? kDirectoryKind : kFileKind;
        // "." and ".." are never entered, whatever IsNewDir would say.
        if (EntryKind == kDirectoryKind && name != "." && name != "..") {
            // IsNewDir(EntryPath()) for an entry of the current directory, without the copy
            // of a path that may be megabytes long.
            if (!VisitedDirs.Contains(VisitedDirs.Depth(), name)) {
                VisitedDirs.Insert(name);
                VisitedDirs.Enter();
                FoundFiles.Enter();
                ++Depth;
                StepPath(name);
                if (!Window.ShowFilesChecked()) ShowPath(ListPath);
                // Keeps the parent's listing for the return. When it fails, the entry stays
                // the directory itself and FindNext fails too.
                if (const int e = FindFirstBelow(ListPath, kListing, SearchRec)) {
                    TellUnlisted("Not searched: ", e);
                    told = true;
                }
                FirstListing = true;
                if (Probe && Probe->OnEnter) Probe->OnEnter(CurPath);
            }
        }
        // StepPath keeps FullName's start, "X:" + CurPath + "\\".
        FullName.resize(3 + CurPath.size());
        FullName.append(name);
        if (Window.ShowFilesChecked()) ShowPath(FullName);
        Window.UpdateStatus();
        // Both tests are free of side effects; the cheaper name test goes first.
        if (EntryKind != kDirectoryKind && Patterns.MatchesPatterns(name) && IsNewMatch())
            HandleFound();
        Window.ProcessMessages();
        r = FindNext(SearchRec);
        // By the rule the parent is listed again from its first entry, and every entry up to
        // the directory just left is passed over without effect: each directory there was
        // entered, each file found or no match. Where the parent is provably as it was, the
        // kept listing is gone on with instead, after that directory: its entries before it
        // were shown when they were reached, and are not shown again. With nothing after it,
        // up once more while the search goes on.
        while (r != 0) {
            // A listing cut short, not read to its end: the drive's own ends the walk, with
            // nothing above to go back to; one below is left for the rest of the drive.
            if (r != ENOENT && !told)
                TellUnlisted(Depth == 0 ? "Search ended at " : "Not searched: ", r);
            told = false;
            if (Depth == 0) break;
            StepPath("..");
            VisitedDirs.Leave();
            FoundFiles.Leave();
            --Depth;
            bool kept = false;
            r = FindFirstAbove(ListPath, kListing, SearchRec, kept);
            FirstListing = false;
            // The rule's pass ends with this one return: a stopped walk climbs no further.
            if (kept && Searching) continue;
            if (r != 0 && !SearchRec.NoEntry) TellUnlisted("Search ended at ", r);
            break;
        }
    }
    if (Probe) {
        Probe->Reads = SearchRec.Reads;
        Probe->Resumed = SearchRec.Resumed;
        Probe->Rebuilt = SearchRec.Rebuilt;
        Probe->Reopened = SearchRec.Reopened;
    }
}

// "Found: N" must not read as the whole drive when part of it could not be searched. The
// line starts with a word, so that it is never taken for a file.
void SearchRun::TellUnlisted(const char* what, int error)
{
    // The user stopped the run; what it did not reach goes without saying.
    if (error == kGaveUp) return;
    if (error == kNoAnswer) Unanswered = true;
    AnsiString line = what;
    line.push_back(SearchDrive);
    line.push_back(':');
    line.append(CurPath.empty() ? AnsiString("\\") : CurPath);
    Window.AddListLine(line + " (" + ListingError(error) + ")");
}

// Each step writes only the name it adds or takes away, in CurPath, ListPath and the start of
// FullName: deep below the root a path is megabytes long.
void SearchRun::StepPath(std::string_view name)
{
    const std::size_t kept = CurPath.size();
    if (name == "..") {
        const std::size_t slash = CurPath.rfind('\\');
        if (slash != AnsiString::npos) CurPath.erase(slash);
    } else {
        CurPath.push_back('\\');
        CurPath.append(name);
    }
    const std::size_t same = std::min(kept, CurPath.size());
    pathSame_ = std::min(pathSame_, same);
    ListPath.resize(2 + same);
    ListPath.append(CurPath, same);
    ListPath.push_back('\\');
    ListPath.append(Mask);
    FullName.resize(2 + same);
    FullName.append(CurPath, same);
    FullName.push_back('\\');
}

// Both texts begin with the drive, ':' and CurPath.
void SearchRun::ShowPath(const AnsiString& text)
{
    Window.SetStatusTail(text, pathShown_ ? 2 + pathSame_ : 0);
    pathShown_ = true;
    pathSame_ = CurPath.size();
}

bool SearchRun::IsNewDir(std::string_view path) const
{
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) return true;
    const std::string_view parent = path.substr(0, slash);
    std::size_t depth = VisitedDirs.Depth();
    if (parent != CurPath) {
        // A directory above the current one; any other was left, and nothing in it is asked.
        if (parent.size() >= CurPath.size() || CurPath.compare(0, slash, parent) != 0 ||
            CurPath[slash] != '\\')
            return true;
        depth = static_cast<std::size_t>(std::count(parent.begin(), parent.end(), '\\'));
    }
    return !VisitedDirs.Contains(depth, path.substr(slash + 1));
}

void TLevelSet::Enter()
{
    if (++depth_ == levels_.size()) levels_.emplace_back();
}

void TLevelSet::Leave()
{
    if (depth_ == 0) return;
    Names& left = levels_[depth_--];
    // A level that held a wide directory gives its memory back rather than clearing all its
    // buckets again for every later directory at this depth.
    if (left.bucket_count() > 1024)
        left = Names();
    else
        left.clear();
}

bool TLevelSet::Contains(std::size_t depth, std::string_view name) const
{
    if (depth > depth_) return false;
    const Names& names = levels_[depth];
    return names.find(name) != names.end();
}

void TLevelSet::Insert(std::string_view name) { levels_[depth_].emplace(name); }

const AnsiString& SearchRun::EntryPath()
{
    entryPath_.assign(CurPath);
    entryPath_.push_back('\\');
    entryPath_.append(SearchRec.Name);
    return entryPath_;
}

void SearchRun::SetListPath()
{
    ListPath.clear();
    ListPath.push_back(SearchDrive);
    ListPath.push_back(':');
    ListPath.append(CurPath);
    ListPath.push_back('\\');
    ListPath.append(Mask);
    FullName.assign(ListPath, 0, 3 + CurPath.size());
}
