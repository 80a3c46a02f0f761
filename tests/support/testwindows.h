// The program's three windows, created as start-up creates them and destroyed afterwards.
#pragma once

#include <string>
#include <vector>

#include "about.h"
#include "liste.h"
#include "scourly.h"

class ProgramWindows {
public:
    // With show, the main window is shown as the event loop shows it at start.
    explicit ProgramWindows(bool show = true);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
};

// Lets the event loop run for a while, for what arrives through it (paints, queued calls).
void Pump(int milliseconds = 50);
// The lines of the status window's search list, as they stand.
std::vector<std::string> StatusListLines();
