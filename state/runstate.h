// The state that the windows and a search run share, for the life of the process.
#pragma once

#include <cstdint>

#include "files.h"

extern bool Searching;
extern bool PromptMode;
extern std::int32_t DeletedCount;
extern std::int32_t FoundCount;
extern std::int32_t SearchNo;
extern AnsiString DiskSizeBefore;
extern AnsiString DiskSizeAfter;
extern char SearchDrive;

// "A" to "Z" give 1 to 26; every other character gives 0.
int DriveNumber(char letter);
// Free kilobytes of the drive, or 0 when it cannot be read; letter 0 is the current drive.
std::int64_t FreeKB(char letter);

extern const char* const TitleIdle;      // "Scourly 1.0"
extern const char* const TitleSearching; // "Scourly (Searching)"
extern const char* const TitleMessage;   // "Scourly (Message)"
extern const char* const TitleDone;      // "Scourly (Done)"
