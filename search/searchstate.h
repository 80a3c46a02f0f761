// The working state of one search run; it lives on the stack of RunSearch.
#pragma once

#include <string_view>
#include <unordered_set>

#include "runstate.h"
#include "searchrun.h"

struct SearchRun {
    explicit SearchRun(TSearchWindow& window) : Window(window) {}
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    TSearchWindow& Window;

    AnsiString CurPath; // "" at the root, else "\DIR\SUB"
    AnsiString Mask = "*.*";
    AnsiString ListPath; // L + ":" + CurPath + "\" + Mask, kept in step with CurPath
    // Every directory entered and every file found, in CurPath form; no limit on either.
    std::unordered_set<AnsiString> VisitedDirs;
    std::unordered_set<AnsiString> FoundFiles;
    int Depth = 0;
    int EntryKind = 0; // 6 for a directory
    bool NoEntries = true;
    // The current listing is its directory's first, so none of its files was found before.
    bool FirstListing = true;
    bool DeleteAll = false;
    AnsiString FullName;
    AnsiString EntryPath; // CurPath + "\" + Name, or Name alone at the root for a file
    AnsiString Marker;
    TSearchRec SearchRec;
    TNamePatterns Patterns;

    void Walk();
    void StepPath(std::string_view name);
    bool IsNewDir(const AnsiString& path) const;

    bool IsNewMatch();
    void HandleFound();
    void DeleteFound();

private:
    void SetListPath();
};
