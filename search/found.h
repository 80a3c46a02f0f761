// Deletion of a found file, shared by the run and the status window.
#pragma once

#include "sysutils.h"

// The message for a file that DeleteFile could not remove; error is the GetLastError value.
AnsiString DeleteFailedText(const AnsiString& fullName, int error);

// Deletes a file; a read-only one after giving the owner write permission back. A file that
// stays keeps the attributes attr it had. Empty when the file is gone, otherwise the message
// that tells which file could not be deleted and why.
AnsiString DeleteKeepingAttributes(const AnsiString& fullName, int attr);
