// A search run's matches: each new one counted, asked about, deleted and listed.
#include <algorithm>
#include <iterator>

#include "found.h"
#include "searchrun.h"

namespace {
// Failures under All beyond these are counted, not quoted.
constexpr int kFailuresShown = 5;

const char* const ProtectedNames[] = {"AUTOEXEC.BAT", "CONFIG.SYS", "COMMAND.COM", "WIN.COM"};

bool IsProtectedName(const AnsiString& name)
{
    return std::any_of(std::begin(ProtectedNames), std::end(ProtectedNames),
                       [&](const char* p) { return name == p; });
}
} // namespace

bool SearchRun::IsNewMatch()
{
    if (EntryKind == kDirectoryKind) return false;
    return FirstListing || !FoundFiles.Contains(FoundFiles.Depth(), SearchRec.Name);
}

void SearchRun::HandleFound()
{
    Marker.clear();
    ++FoundCount;
    // The line stands for the file found here until it is deleted: the listing tells which
    // one where it can. The walk lists kinds only; a match that may be deleted, or that the
    // listing cannot tell, is read in full as found.
    Seen = {};
    Listed = {};
    if (PromptMode || FindEntryListedId(SearchRec, Listed) != 0) {
        if (const int attr = FindGetAttr(SearchRec, &Seen); attr >= 0) SearchRec.Attr = attr;
    }
    if (PromptMode) {
        if (DeleteAll) {
            DeleteFound();
        } else {
            Window.SetTitle(TitleMessage);
            const int answer = Window.Ask("Delete: " + FullName, {mbYes, mbNo, mbCancel, mbAll});
            if (answer == mrYes) {
                DeleteFound();
            } else if (answer == mrAll) {
                DeleteAll = true;
                DeleteFound();
            } else if (answer == mrCancel) {
                Window.SetStatusText("Search terminatet...");
                Searching = false;
            }
        }
    }
    // Only a return into this listing asks what it found, and none comes after its last folder.
    if (FindDirectoryAhead(SearchRec)) FoundFiles.Insert(SearchRec.Name);
    Line.assign(Marker);
    Line.append(FullName);
    if (Marker.empty())
        Window.AddFoundLine(Line, Seen, Listed);
    else
        Window.AddListLine(Line);
    Window.SetTitle(TitleSearching);
    Window.RepaintWindow();
}

void SearchRun::DeleteFound()
{
    if (SearchRec.Attr & faReadOnly) {
        if (Window.Ask(FullName + " is ReadOnly, delete anyway?", {mbYes, mbNo}) != mrYes) return;
    } else if (IsProtectedName(SearchRec.Name) &&
               Window.Ask("Are you sure you wan't to delete: " + FullName, {mbYes, mbNo}) !=
                   mrYes) {
        return;
    } else if (DeleteAll) {
        // Nobody is asked: a stop made since the last entry must keep this file.
        Window.ProcessMessagesNow();
        if (!Searching) return;
    }
    if (const int error = DeleteKeepingAttributes(FullName, SearchRec.Attr, Seen)) {
        if (!DeleteAll)
            Window.Message(DeleteFailedText(FullName, error));
        else if (++FailedCount <= kFailuresShown)
            Failures.push_back(FullName + " (" + FailureReason(error) + ")");
        return;
    }
    Marker = "(Deletet) ";
    ++DeletedCount;
}
