// The program's runs as a user makes them, through its own windows: the main window counting
// what a run asks of it, the boxes answered, and what a run showed.
#pragma once

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "model.h"
#include "press.h"
#include "report.h"
#include "scourly.h"

namespace bench {

// The main window, counting what the run asks of it and otherwise unchanged.
class CountingForm1 : public TForm1 {
public:
    long long pumps = 0;     // one per pass
    long long flagReads = 0; // one per pass and one per descent
    bool ShowFilesChecked() override
    {
        ++flagReads;
        return TForm1::ShowFilesChecked();
    }
    void ProcessMessages() override
    {
        ++pumps;
        TForm1::ProcessMessages();
    }
};
extern CountingForm1* Counting;

struct SeenBox {
    std::string caption, text;
};

extern const char* const StartText;

// Closes every modal box by its first button as soon as it is up, and notes when the start
// box went away: that is where a run's time begins.
class Answerer {
public:
    Answerer();
    std::vector<SeenBox> boxes;
    std::function<void(Clock::time_point)> startClosed;
    bool answerAll = false; // the found-file question gets All, not its first button

private:
    void Poll();
    QTimer timer_;
};
extern Answerer* Boxes;

struct Run {
    bool started = false;   // the start box came and went
    bool completed = false; // Searching still set at the end: not cancelled
    double ms = 0;          // from the start box closing to StartButtonClick's return
    long long pumps = 0, descents = 0;
    int lines = 0;
    std::vector<SeenBox> boxes;
    Clock::time_point walkStart{}, end{};
};

// A run as a user starts it. Unless keepList, the status window is cleared and closed first;
// with it, the window stays as the last run left it.
Run Search(char drive, bool showFiles, EscapePress* press = nullptr, bool keepList = false);

// Runs the window system's events for a while.
void Pump(int milliseconds);
// Idle: the windows created and shown, the run's settings made, nothing run yet.
void PrepareRuns();

// A run that did not go as a normal run goes is reported, not measured silently.
bool CheckRun(const Run& run, const std::string& what, long long expectedLines, bool complete);
// The window's passes and descents against the model's.
void CheckCounts(const Run& run, const WalkCount& model, const std::string& what);
// Lines of a complete run: the header, then the found lines or "No files found.".
long long ExpectedLines(const Tree& tree);

} // namespace bench
