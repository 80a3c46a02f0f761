// The program's command line: an optional folder to search, --help and --version.
#pragma once

#include <functional>

#include "sysutils.h"

struct TProgramInfo {
    AnsiString Name{};    // the command: "scourly"
    AnsiString Version{}; // "1.0"
    AnsiString Summary{}; // one line below the usage line
    AnsiString Details{}; // what --help shows below the options
    AnsiString DataDir{}; // the installed data, relative to the folder of the executable
};

struct TCommandLine {
    int ExitCode = -1;   // -1 to start the program, otherwise the code to end with at once
    AnsiString Out{};    // what goes to standard output before that end
    AnsiString Err{};    // what goes to standard error before that end
    AnsiString Folder{}; // the given folder as an absolute real path; empty when none
};

// The folder of the program's installed data ("/usr/share/scourly"); empty when unknown.
const AnsiString& DataDir();
void SetDataDir(const AnsiString& dir);
// The host path of a file in that folder, or empty when the folder is unknown.
AnsiString DataFile(const AnsiString& name);

// Reads the command line; it needs no display and changes nothing.
TCommandLine ReadCommandLine(int argc, char** argv, const TProgramInfo& info);

// Reads the command line, makes the folder given a drive and the start drive, finds the
// installed data beside the executable, and runs program
// through PlatformMain. --help and --version end with 0, a refused command line with 2.
int ProgramMain(int argc, char** argv, const TProgramInfo& info,
                const std::function<int()>& program);
