// The four name patterns of a run and the test of a name against them.
#pragma once

#include <array>

#include "sysutils.h"

// A star counts only as the first or last character, where it cuts the name at a dot; only
// a to z ignore case.
class TNamePatterns {
public:
    // texts[0] to texts[3] are slots 1 to 4, as typed (blanks are part of a pattern).
    void PreparePatterns(const std::array<AnsiString, 4>& texts);
    // True when the name equals the prepared pattern of at least one slot.
    bool MatchesPatterns(const AnsiString& name) const;

    // Slots 1 to 4, upper-cased.
    const AnsiString& Pattern(int slot) const { return At(slot).pattern; }
    const AnsiString& Prepared(int slot) const { return At(slot).prepared; }

private:
    struct Slot {
        AnsiString pattern;
        AnsiString prepared;
        bool leadingStar = false;
        bool trailingStar = false;
    };
    std::array<Slot, 4> slots_;

    const Slot& At(int slot) const { return slots_.at(static_cast<std::size_t>(slot - 1)); }
};
