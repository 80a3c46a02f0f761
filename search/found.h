// Deletion of a found file, shared by the run and the status window.
#pragma once

#include "sysutils.h"

// The message for a file that DeleteFile could not remove; error is the GetLastError value.
AnsiString DeleteFailedText(const AnsiString& fullName, int error);

// The message for a name that names another file than the one seen when it was asked about.
AnsiString ReplacedText(const AnsiString& fullName);

// Deletes the file seen under fullName (seen: FileGetId or FindGetAttr before the question);
// a read-only one after giving the owner write permission back, unless the file has other
// names, which share its mode. A file that stays keeps the attributes attr it had. Empty when
// the file is gone, otherwise the message that tells which file was not deleted and why.
AnsiString DeleteKeepingAttributes(const AnsiString& fullName, int attr, const TFileId& seen);
