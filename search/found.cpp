#include <algorithm>
#include <cerrno>

#include "found.h"
#include "searchrun.h"

namespace {
constexpr int kFailuresShown = 5;

const char* const ProtectedNames[] = {"AUTOEXEC.BAT", "CONFIG.SYS", "COMMAND.COM", "WIN.COM"};

bool IsProtectedName(const AnsiString& name)
{
    return std::any_of(std::begin(ProtectedNames), std::end(ProtectedNames),
                       [&](const char* p) { return name == p; });
}
} // namespace

AnsiString FailureReason(int error)
{
    return error == ESTALE ? "replaced by another file" : SysErrorMessage(error);
}

AnsiString DeleteFailedText(const AnsiString& fullName, int error)
{
    if (error == ESTALE) return fullName + " was replaced by another file; it was not deleted";
    return fullName + " could not be deleted: " + SysErrorMessage(error);
}

AnsiString FailuresText(int count, const std::vector<AnsiString>& first)
{
    // One line: a name may hold any character, a line break included.
    AnsiString text = IntToStr(count) + (count == 1 ? " file" : " files") + " could not be deleted";
    if (count > static_cast<int>(first.size()))
        text += "; the first " + IntToStr(static_cast<int>(first.size()));
    text += ": ";
    for (std::size_t i = 0; i < first.size(); ++i)
        text += (i ? "; " : "") + first[i];
    return text;
}

int DeleteKeepingAttributes(const AnsiString& fullName, int attr, const TFileId& seen)
{
    // Nothing was seen under the name before the question: whatever it names now was never
    // asked about.
    if (!seen.Known()) {
        TFileId now;
        const int error = FileGetId(fullName, now);
        return error ? error : ESTALE;
    }
    // Removing a name needs no write permission on the file here, so the other names of a
    // file need not see its mode change at all.
    const bool reset =
        (attr & faReadOnly) && seen.Links == 1 && FileSetAttr(fullName, faArchive, &seen) == 0;
    if (DeleteFile(fullName, &seen)) return 0;
    const int error = GetLastError();
    if (reset) FileSetAttr(fullName, attr, &seen);
    return error;
}

bool SearchRun::IsNewMatch()
{
    if (EntryKind == kDirectoryKind) return false;
    return FirstListing || !FoundFiles.Contains(FoundFiles.Depth(), SearchRec.Name);
}

void SearchRun::HandleFound()
{
    Marker.clear();
    ++FoundCount;
    if (PromptMode) {
        // The walk lists kinds only; a match that may be deleted is read in full as found.
        Seen = {};
        if (const int attr = FindGetAttr(SearchRec, &Seen); attr >= 0) SearchRec.Attr = attr;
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
    FoundFiles.Insert(SearchRec.Name);
    Line.assign(Marker);
    Line.append(FullName);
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
