// How a found file is deleted and why a deletion failed, for the run and the status window.
#pragma once

#include <vector>

#include "files.h"

// Why a deletion failed: the system's reason for the GetLastError value error, or, for
// ESTALE, that the name now names another file than the one asked about.
AnsiString FailureReason(int error);
// The message for a file that could not be deleted; errUntold: whether the name still names the
// file asked about cannot be told.
AnsiString DeleteFailedText(const AnsiString& fullName, int error);
// The one message at the end of a run for the count files that could not be deleted under
// All; first holds the first few as "name (reason)".
AnsiString FailuresText(int count, const std::vector<AnsiString>& first);

// Deletes the file seen under fullName (seen: FileGetId or FindGetAttr before the question; when
// nothing could be seen, nothing is deleted); a read-only one after giving the owner write
// permission back, unless the file has other names, which share its mode. A file that stays
// keeps the mode it had right before that; attr -1 (not read) changes no mode. 0 when the file
// is gone, otherwise the reason as an error value for FailureReason.
int DeleteKeepingAttributes(const AnsiString& fullName, int attr, const TFileId& seen);
// The same on a place resolved for the deletion alone.
int DeleteKeepingAttributes(const TFilePlace& place, int attr, const TFileId& seen);
