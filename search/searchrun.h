// One search run over a drive: its set-up, the directory walk, the name patterns and the
// handling of found files.
#pragma once

#include <array>

#include "searchwindow.h"

// Runs a whole search on the drive that the window selects and returns when it has ended.
// The window stays locked from the start message to the end lines.
void RunSearch(TSearchWindow& window);

// The message for a file that DeleteFile could not remove; error is the GetLastError value.
AnsiString DeleteFailedText(const AnsiString& fullName, int error);

// Deletes a file; a read-only one after giving the owner write permission back. A file that
// stays keeps the attributes attr it had. Empty when the file is gone, otherwise the message
// that tells which file could not be deleted and why.
AnsiString DeleteKeepingAttributes(const AnsiString& fullName, int attr);

// The four name patterns of a run and the test of a name against them. A star counts only
// as the first or last character, where it cuts the name at a dot; only a to z ignore case.
class TNamePatterns {
public:
    // texts[0] to texts[3] are slots 1 to 4, as typed (blanks are part of a pattern).
    void PreparePatterns(const std::array<AnsiString, 4>& texts);
    // True when the name equals the prepared pattern of at least one slot.
    bool MatchesPatterns(const AnsiString& name);

    // Slots 1 to 4, upper-cased.
    const AnsiString& Pattern(int slot) const { return slots_[slot - 1].pattern; }
    const AnsiString& Prepared(int slot) const { return slots_[slot - 1].prepared; }

private:
    struct Slot {
        AnsiString pattern;
        AnsiString prepared;
        AnsiString nameForm; // kept between names so that its capacity is reused
        bool leadingStar = false;
        bool trailingStar = false;
    };
    std::array<Slot, 4> slots_;
};
