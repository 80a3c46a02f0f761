// Why a deletion failed, and the deletion of a found file that keeps what it leaves.
#include "found.h"

#include <cerrno>

#include "guard.h"

AnsiString FailureReason(int error)
{
    switch (error) {
    case ESTALE: return "replaced by another file";
    case kNoAnswer: return "the drive does not answer";
    case kMayStillHappen: return "the drive did not answer; it may still be deleted";
    case kGaveUp: return "the search was stopped first";
    }
    return SysErrorMessage(error);
}

AnsiString DeleteFailedText(const AnsiString& fullName, int error)
{
    if (error == ESTALE) return fullName + " was replaced by another file; it was not deleted";
    if (error == errUntold)
        return fullName + " may have been replaced by another file; it was not deleted";
    if (error == kMayStillHappen)
        return fullName +
               " was not deleted in time: the drive did not answer; it may still be deleted";
    if (error == kNoAnswer || error == kGaveUp)
        return fullName + " was not deleted: " + FailureReason(error);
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

int DeleteKeepingAttributes(const TFilePlace& place, int attr, const TFileId& seen)
{
    // Nothing was seen under the name before the question: whatever it names now was never
    // asked about.
    if (!seen.Known()) {
        TFileId now;
        const int error = place.Id(now);
        return error ? error : ESTALE;
    }
    // Removing a name needs no write permission on the file here, so the other names of a
    // file need not see its mode change at all. Attributes never read (-1) give no mode to put
    // back.
    bool reset = false;
    if (attr != -1 && (attr & faReadOnly) && seen.Links == 1)
        place.SetAttr(faArchive, &seen, &reset);
    const int error = place.Remove(&seen);
    if (error == 0) return 0;
    // Only what the reset changed is undone: the mode may have changed since attr was read,
    // while a question was open.
    if (reset) place.SetAttr(faReadOnly, &seen);
    return error;
}

int DeleteKeepingAttributes(const AnsiString& fullName, int attr, const TFileId& seen)
{
    return DeleteKeepingAttributes(TFilePlace(fullName), attr, seen);
}
