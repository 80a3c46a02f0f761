#include "searchrun.h"

#include "found.h"

namespace {
// Every entry, told by its kind alone: a match's other attributes are read when it is deleted.
constexpr int kListing = faAnyFile | faKindOnly;
} // namespace

namespace {
void Run(TSearchWindow& window, bool& locked)
{
    SearchRun run(window);

    SearchDrive = UpCase(window.SelectedDrive());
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

    run.Walk();

    FindClose(run.SearchRec);
    window.EnableClear();
    window.SetTitle(TitleDone);
    const AnsiString drive(1, SearchDrive);
    if (run.NoEntries) {
        window.Message("Error reading drive: " + drive + " (No files or drive not ready)");
        window.AddListLine("Error reading drive: " + drive);
    } else {
        if (FoundCount == 0) window.AddListLine("No files found.");
        DiskSizeAfter = IntToStr(FreeKB(SearchDrive));
        window.ShowStatusWindow();
        // Beside the list, whose lines of these files stay unmarked.
        if (run.FailedCount) window.Message(FailuresText(run.FailedCount, run.Failures));
    }
    window.Unlock();
    locked = false;
    window.SetStatusText("Right MouseKey = QuickMenu");
}
} // namespace

void RunSearch(TSearchWindow& window)
{
    bool locked = false;
    try {
        Run(window, locked);
    } catch (...) {
        // The error goes on to the platform's error box; the window must not stay locked.
        Searching = false;
        if (locked) window.Unlock();
        throw;
    }
}

void SearchRun::Walk()
{
    const char drive = SearchDrive;
    const AnsiString& name = SearchRec.Name;
    SetListPath();
    int r = FindFirst(ListPath, kListing, SearchRec);
    while (r == 0 && Searching) {
        NoEntries = false;
        EntryKind = (SearchRec.Attr & faDirectory) ? kDirectoryKind : kFileKind;
        if (EntryKind == kDirectoryKind) {
            if (IsNewDir(EntryPath()) && name != "." && name != "..") {
                VisitedDirs.insert(EntryPath());
                ++Depth;
                StepPath(name);
                if (!Window.ShowFilesChecked()) Window.SetStatusText(ListPath);
                // Replaces the parent's listing, which is read afresh after the return. When
                // it fails, the entry stays the directory itself and FindNext fails too.
                if (const int e = FindFirst(ListPath, kListing, SearchRec))
                    TellUnlisted("Not searched: ", e);
                FirstListing = true;
            }
        }
        FullName.clear();
        FullName.push_back(drive);
        FullName.push_back(':');
        FullName.append(CurPath);
        FullName.push_back('\\');
        FullName.append(name);
        if (Window.ShowFilesChecked()) Window.SetStatusText(FullName);
        Window.UpdateStatus();
        // Both tests are free of side effects; the cheaper name test goes first.
        if (EntryKind != kDirectoryKind && Patterns.MatchesPatterns(name) && IsNewMatch())
            HandleFound();
        Window.ProcessMessages();
        r = FindNext(SearchRec);
        if (r != 0 && Depth != 0) {
            FindClose(SearchRec);
            StepPath("..");
            --Depth;
            r = FindFirst(ListPath, kListing, SearchRec);
            FirstListing = false;
            if (r != 0) TellUnlisted("Search ended at ", r);
        }
    }
}

// "Found: N" must not read as the whole drive when part of it could not be searched. The
// line starts with a word, so that it is never taken for a file.
void SearchRun::TellUnlisted(const char* what, int error)
{
    AnsiString line = what;
    line.push_back(SearchDrive);
    line.push_back(':');
    line.append(CurPath.empty() ? AnsiString("\\") : CurPath);
    Window.AddListLine(line + " (" + SysErrorMessage(error) + ")");
}

void SearchRun::StepPath(std::string_view name)
{
    if (name == "..") {
        const std::size_t slash = CurPath.rfind('\\');
        if (slash != AnsiString::npos) CurPath.erase(slash);
    } else {
        CurPath.push_back('\\');
        CurPath.append(name);
    }
    SetListPath();
}

bool SearchRun::IsNewDir(const AnsiString& path) const
{
    return VisitedDirs.find(path) == VisitedDirs.end();
}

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
}
