// Name patterns: the prepared forms and the names each shape of pattern finds.
#include <gtest/gtest.h>

#include "casename.h"

#include "patterns.h"

namespace {

// One row of the preparation table. Both expected texts are spelled out by hand, so the test never
// works them out with the rule it checks.
struct Prepared {
    const char* pattern;
    const char* upper;    // the pattern as the header line shows it
    const char* prepared; // its comparison form
};

class PrepareTest : public ::testing::TestWithParam<Prepared> {};

// Puts the pattern in the third of four slots and leaves the others empty, so a result stored in
// the wrong slot shows up.
TEST_P(PrepareTest, GivesTheComparisonForm)
{
    const Prepared& c = GetParam();
    TNamePatterns p;
    // The array counts from 0 but Pattern() and Prepared() count from 1: element 2 here is read
    // back as slot 3 below.
    p.PreparePatterns({"", "", c.pattern, ""});
    EXPECT_EQ(p.Pattern(3), c.upper);
    EXPECT_EQ(p.Prepared(3), c.prepared);
    // An empty slot must give empty texts in both forms, whatever its neighbour holds.
    EXPECT_EQ(p.Pattern(1), "");
    EXPECT_EQ(p.Prepared(1), "");
}

// The rows fix the rule. A star at the end is looked at first: the text is cut at its first dot,
// so "a.b.*" gives "A" and "*.b*" gives "*", and without a dot it stays whole, as "NAME*" does.
// Otherwise a star in front takes the next character with it, dot or not: "*.tmp" gives "TMP" but
// "*txt" gives "XT".
INSTANTIATE_TEST_SUITE_P(
    Shapes, PrepareTest,
    ::testing::Values(Prepared{"file_id.diz", "FILE_ID.DIZ", "FILE_ID.DIZ"},
                      Prepared{"*.tmp", "*.TMP", "TMP"}, Prepared{"*.tar.gz", "*.TAR.GZ", "TAR.GZ"},
                      Prepared{"*txt", "*TXT", "XT"}, Prepared{"readme.*", "README.*", "README"},
                      Prepared{"a.b.*", "A.B.*", "A"}, Prepared{"name*", "NAME*", "NAME*"},
                      Prepared{"*", "*", "*"}, Prepared{"*.*", "*.*", "*"},
                      Prepared{"*x*", "*X*", "*X*"}, Prepared{"*.b*", "*.B*", "*"},
                      Prepared{"*.", "*.", ""}, Prepared{"*x", "*X", ""}, Prepared{"", "", ""},
                      // Blanks stay; a blank in front makes the star an ordinary character.
                      Prepared{" *.tmp", " *.TMP", " *.TMP"}, Prepared{"*.tmp ", "*.TMP ", "TMP "},
                      // A star or question mark inside is an ordinary character.
                      Prepared{"a*b.t?p", "A*B.T?P", "A*B.T?P"},
                      // Only a to z change case.
                      Prepared{"\xc3\xa9t\xc3\xa9.Doc", "\xc3\xa9T\xc3\xa9.DOC",
                               "\xc3\xa9T\xc3\xa9.DOC"}),
    [](const auto& instance) { return CaseName(instance.param.pattern); });

// One pattern, one name and whether the first finds the second; misses are listed as carefully as
// finds, since the shapes find less than a usual wildcard would.
struct Match {
    const char* pattern;
    const char* name;
    bool found;
};

class MatchTest : public ::testing::TestWithParam<Match> {};

// Test names must be unique within a suite, and the same pattern comes in many rows, so the label
// joins pattern, outcome and name.
std::string MatchName(const ::testing::TestParamInfo<Match>& info)
{
    return CaseName(info.param.pattern) + (info.param.found ? "_Finds_" : "_Misses_") +
           CaseName(info.param.name);
}

TEST_P(MatchTest, FindsExactlyTheNamesOfItsShape)
{
    const Match& c = GetParam();
    // The slot makes no difference; try the pattern in each one.
    for (std::size_t slot = 0; slot < 4; ++slot) {
        // Texts and patterns are made anew for each slot, so the other three are empty and a find
        // can come only from the slot under test.
        std::array<AnsiString, 4> texts;
        texts[slot] = c.pattern;
        TNamePatterns p;
        p.PreparePatterns(texts);
        // The message counts slots from 1, as Pattern() and Prepared() do.
        EXPECT_EQ(p.MatchesPatterns(c.name), c.found) << "pattern \"" << c.pattern << "\" in slot "
                                                      << slot + 1 << ", name \"" << c.name << "\"";
    }
}

// Without a star the whole name has to be equal apart from case; a longer or shorter name misses,
// and a question mark stands only for itself.
INSTANTIATE_TEST_SUITE_P(NoStar, MatchTest,
                         ::testing::Values(Match{"file_id.diz", "FILE_ID.DIZ", true},
                                           Match{"file_id.diz", "file_id.diz", true},
                                           Match{"FILE_ID.DIZ", "File_Id.Diz", true},
                                           Match{"file_id.diz", "FILE_ID.DIZ.BAK", false},
                                           Match{"file_id.diz", "FILE_ID.DI", false},
                                           Match{"a?c", "abc", false}, Match{"a?c", "A?C", true}),
                         MatchName);

// The form is held against what follows the name's first dot, or the whole name if it has none.
// "A.B.TMP" gives "B.TMP", which is not "TMP", so it misses, while plain "TMP" is found. "*txt"
// became "XT", so it finds "A.XT" and not "A.TXT".
INSTANTIATE_TEST_SUITE_P(
    LeadingStar, MatchTest,
    ::testing::Values(
        Match{"*.tmp", "A.TMP", true}, Match{"*.tmp", "a.tmp", true}, Match{"*.tmp", ".tmp", true},
        Match{"*.tmp", "TMP", true}, Match{"*.tmp", "tmp", true}, Match{"*.tmp", "A.B.TMP", false},
        Match{"*.tmp", "A.TMPX", false}, Match{"*.tmp", "ATMP", false},
        Match{"*.tar.gz", "X.TAR.GZ", true}, Match{"*.tar.gz", "X.Y.TAR.GZ", false},
        Match{"*txt", "A.XT", true}, Match{"*txt", "XT", true}, Match{"*txt", "A.TXT", false},
        // Two characters with a star in front leave the empty form: only a
        // name whose first dot is its last character has it.
        Match{"*.", "abc.", true}, Match{"*x", "abc.", true}, Match{"*.", "abc", false},
        Match{"*.", "a.b.", false}, Match{"*.", ".", true}),
    MatchName);

// Here the part before the name's first dot counts. "a.b.*" became "A", so it finds "A.TXT";
// "A.B.TXT" also begins with "A", yet it misses, as "README.OLD.TXT" does for "readme.*": what a
// second dot allows is part of the rule. "name*" has no dot to cut at and keeps its star, so even
// "NAME" misses.
INSTANTIATE_TEST_SUITE_P(
    TrailingStar, MatchTest,
    ::testing::Values(Match{"readme.*", "README.TXT", true}, Match{"readme.*", "readme", true},
                      Match{"readme.*", "README.OLD.TXT", false},
                      Match{"readme.*", "README.", true}, Match{"readme.*", "READMEX.TXT", false},
                      Match{"a.b.*", "A.TXT", true}, Match{"a.b.*", "A", true},
                      Match{"a.b.*", "A.B.TXT", false}, Match{"name*", "NAME", false},
                      Match{"name*", "NAMES", false}, Match{"name*", "NAME.TXT", false},
                      // The dot that begins a name is the one the star follows.
                      Match{".*", ".profile", true}, Match{".*", "profile", false}),
    MatchName);

// A lone star is no catch-all: "*" and "*.*" both compare as "*", which equals no part of "A.TXT".
// The empty pattern misses even ".", although nothing stands on either side of that dot.
INSTANTIATE_TEST_SUITE_P(BothEndsAndEmpty, MatchTest,
                         ::testing::Values(Match{"*", "A", false}, Match{"*", "A.TXT", false},
                                           Match{"*.*", "A.TXT", false}, Match{"*.*", "A", false},
                                           Match{"*x*", "X", false}, Match{"*x*", "AXB", false},
                                           Match{"*.b*", "A.B", false},
                                           Match{"*.b*", "A.BC", false}, Match{"", "A", false},
                                           Match{"", ".", false}),
                         MatchName);

// Our file systems allow a star in a name, so a prepared form that keeps its star finds the
// name that spells it.
INSTANTIATE_TEST_SUITE_P(StarInName, MatchTest,
                         ::testing::Values(Match{"***", "***", true}, Match{"name*", "name*", true},
                                           Match{"*", "*", true}, Match{"*.*", "x.*", true}),
                         MatchName);

// Upper and lower case letters lie 0x20 apart in ASCII, and so do the pairs that must stay
// different here: 0x60 and 0x40, 0x7b and 0x5b, 0xe4 and 0xc4. Folding a range one byte too wide,
// or by a Latin-1 locale, would make one of them match.
INSTANTIATE_TEST_SUITE_P(
    BlanksAndCase, MatchTest,
    ::testing::Values(Match{"*.tmp ", "a.tmp ", true}, Match{"*.tmp ", "a.tmp", false},
                      Match{" *.tmp", " *.tmp", true}, Match{" *.tmp", "a.tmp", false},
                      Match{" a b .tmp", " A B .TMP", true}, Match{" a b .tmp", "a b .tmp", false},
                      Match{"\xc3\xa9.txt", "\xc3\xa9.TXT", true},
                      Match{"\xc3\xa9.txt", "\xc3\x89.txt", false},
                      Match{"\xc3\x89.txt", "\xc3\xa9.txt", false},
                      Match{"*.\xe4", "a.\xc4", false}, Match{"*.\xe4", "a.\xe4", true},
                      // The bytes either side of a to z keep their case on both sides.
                      Match{"[a]", "[A]", true}, Match{"`{", "@[", false}, Match{"@", "`", false},
                      Match{"[", "{", false}, Match{"`", "@", false}, Match{"{", "[", false}),
    MatchName);

// Slots are alternatives: one that matches is enough, and an empty one between them does not end
// the search.
TEST(MatchesPatterns, AnySlotFindsTheName)
{
    TNamePatterns p;
    p.PreparePatterns({"*.bak", "", "readme.*", "file_id.diz"});
    EXPECT_TRUE(p.MatchesPatterns("x.bak"));
    EXPECT_TRUE(p.MatchesPatterns("README.TXT"));
    EXPECT_TRUE(p.MatchesPatterns("file_id.diz"));
    EXPECT_FALSE(p.MatchesPatterns("x.tmp"));
    // A name that matches in several slots.
    p.PreparePatterns({"*.bak", "x.*", "x.bak", ""});
    // The first three slots each find this name, by "BAK", "X" and "X.BAK" in turn; the answer is
    // still a plain true.
    EXPECT_TRUE(p.MatchesPatterns("X.BAK"));
}

TEST(MatchesPatterns, FourEmptySlotsFindNothing)
{
    TNamePatterns p;
    p.PreparePatterns({"", "", "", ""});
    // The dots matter most here: "." has empty text around its dot, which an empty form would
    // equal if unused slots were compared. "*." has the same empty form and does find ".", so the
    // form alone cannot tell an unused slot.
    for (const char* name : {"a", ".", "..", "A.TXT", "*", " "})
        EXPECT_FALSE(p.MatchesPatterns(name));
}

// A second call replaces all four slots, including those it is given empty; a form left over from
// the first call would go on finding names.
TEST(MatchesPatterns, PreparingAgainForgetsThePreviousPatterns)
{
    TNamePatterns p;
    p.PreparePatterns({"*.tmp", "readme.*", "a", "b"});
    p.PreparePatterns({"", "", "", "c"});
    EXPECT_FALSE(p.MatchesPatterns("x.tmp"));
    EXPECT_FALSE(p.MatchesPatterns("README.TXT"));
    EXPECT_FALSE(p.MatchesPatterns("a"));
    EXPECT_TRUE(p.MatchesPatterns("C"));
    // Both stored texts must be cleared: slot 1 held "*.TMP" and the form of slot 2 was "README".
    EXPECT_EQ(p.Pattern(1), "");
    EXPECT_EQ(p.Prepared(2), "");
}

} // namespace
