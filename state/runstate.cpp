// The shared run state, and a drive's free space in kilobytes.
#include "runstate.h"

bool Searching = false;
bool PromptMode = false;
std::int32_t DeletedCount = 0;
std::int32_t FoundCount = 0;
std::int32_t SearchNo = 0;
AnsiString DiskSizeBefore;
AnsiString DiskSizeAfter;
char SearchDrive = 0;

const char* const TitleIdle = "Scourly 1.0";
const char* const TitleSearching = "Scourly (Searching)";
const char* const TitleMessage = "Scourly (Message)";
const char* const TitleDone = "Scourly (Done)";

// Lower case is not folded: 'C' gives 3, but 'c' gives 0, the same as character 0.
int DriveNumber(char letter) { return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0; }

std::int64_t FreeKB(char letter)
{
    // Division truncates toward zero, so a result of -1 becomes 0 and 2047 bytes count as 1 KB.
    const std::int64_t bytes = DiskFree(static_cast<std::uint8_t>(DriveNumber(letter)));
    return bytes / 1024;
}
