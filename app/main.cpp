// The executable: the command line, then the three windows and the event loop.
#include "application.h"
#include "cmdline.h"
#include "startup.h"

#include "icons/scourly.xpm"

namespace {
// Neighbouring string literals join into one text, so each line break in it comes from an explicit
// \n.
const TProgramInfo kProgram{
    "scourly", "1.0", "Finds files by name patterns on a drive and deletes the ones you confirm.",
    "FOLDER, when given, is searched as a drive of its own: it gets the next free letter\n"
    "after the volumes and is the drive selected at start.\n\n"
    "Drives: c: is the file system mounted at /; d:, e: and so on are the other mounted\n"
    "volumes that a file manager shows, in order of their mount points. The drive list\n"
    "starts on the drive that holds the current folder.\n\n"
    "The about window (F1) shows readme.txt from the current folder; when there is none,\n"
    "the one installed with Scourly (PREFIX/share/scourly/readme.txt); when that is missing\n"
    "too, it lets you choose a text file.\n",
    SCOURLY_DATA_FROM_BIN};

// Handed to ProgramMain as a callback and not called here. The order matters: the application is
// initialised first, and the windows exist before Run enters the event loop. The result is 0 once
// Run returns, whatever was done in the windows.
int Program()
{
    Application->Initialize();
    Application->SetIcon(scourly_xpm);
    CreateWindows();
    Application->Run();
    return 0;
}
} // namespace

int main(int argc, char** argv) { return ProgramMain(argc, argv, kProgram, Program); }
