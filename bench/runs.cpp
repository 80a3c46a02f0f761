// The program's runs as a user makes them, through its own windows.
#include "runs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <thread>

#include "liste.h"
#include "runstate.h"

namespace bench {

// Drives searches through the program's own form and records what each one did. Search sets the
// controls and clicks Start, and that click returns only when the run is over. Meanwhile
// Answerer's timer closes the modal boxes and reports the start box's closing through startClosed,
// which begins the run's time. CheckRun and CheckCounts then judge the returned Run. Counting,
// Boxes and the forms must exist before Search is called.
CountingForm1* Counting = nullptr;
Answerer* Boxes = nullptr;
const char* const StartText = "Press ESCAPE or RIGHT MOUSEKEY to cancel search";

Answerer::Answerer()
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(1);
}

void Answerer::Poll()
{
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible()) return;
    // The texts are copied before any click, since closing the box may destroy it and its labels.
    SeenBox seen{box->windowTitle().toStdString(), {}};
    for (auto* label : box->findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("Message"))
            seen.text = label->text().toStdString();
    const auto buttons = box->findChildren<QPushButton*>();
    // Taken before the click, so that whatever the click sets off counts towards the run's time.
    const auto now = Clock::now();
    QPushButton* all = nullptr;
    for (QPushButton* button : buttons)
        if (answerAll && button->text() == QLatin1String("&All")) all = button;
    if (all)
        all->click();
    else if (!buttons.isEmpty())
        buttons.first()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(box))
        dialog->done(0);
    else
        box->close();
    if (seen.text == StartText && startClosed) startClosed(now);
    boxes.push_back(std::move(seen));
}

void Pump(int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    // The deadline is tested only between rounds, so a call can overrun slightly, and 0 handles no
    // events.
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PrepareRuns()
{
    Pump(400);
    Form1->ComboBox1->SetText("*.tmp");
    Form1->Findnonstop1->Click();
    if (Form1->RadioButton1->Checked()) Form1->RadioButton2->SetChecked(true);
    Pump(100);
}

Run Search(char drive, bool showFiles, EscapePress* press, bool keepList)
{
    if (!keepList) {
        ListForm->ClearResults();
        ListForm->Close();
    }
    Form1->DriveComboBox1->SetDrive(drive);
    Form1->CheckBox1->SetChecked(showFiles);
    // As a user's click on Start would, the main window is the active one.
    Form1->Widget()->raise();
    Form1->Widget()->activateWindow();
    Pump(120);

    Run run;
    Boxes->boxes.clear();
    Boxes->startClosed = [&](Clock::time_point at) {
        run.started = true;
        run.walkStart = at;
        if (press) press->Arm(at);
    };
    // Zeroed after the pumping above, so that only this run's calls are counted.
    Counting->pumps = 0;
    Counting->flagReads = 0;
    const int linesBefore = ListForm->ListBox1->Items()->Count();
    Form1->StartButton->Click();
    run.end = Clock::now();
    if (press) press->Join();
    // The callback holds references to this call's locals, so it must not outlive the call.
    Boxes->startClosed = nullptr;
    run.completed = Searching;
    // Without a start box walkStart is still the clock's epoch and this figure means nothing;
    // CheckRun rejects such a run first.
    run.ms = Ms(run.end - run.walkStart);
    run.pumps = Counting->pumps;
    // Each pass also reads the flag once: 13 reads with 10 pumps leave 3 descents.
    run.descents = Counting->flagReads - Counting->pumps;
    run.lines = ListForm->ListBox1->Items()->Count() - linesBefore;
    run.boxes = Boxes->boxes;
    return run;
}

bool CheckRun(const Run& run, const std::string& what, long long expectedLines, bool complete)
{
    bool good = true;
    if (!run.started) {
        Problem(what + ": the start box never came");
        return false;
    }
    // Starts at 1 because the first box is taken to be the start box.
    for (std::size_t i = 1; i < run.boxes.size(); ++i) {
        Problem(what + ": unexpected box \"" + run.boxes[i].text + "\"");
        good = false;
    }
    if (complete && !run.completed) {
        Problem(what + ": the run was cancelled");
        good = false;
    }
    // A negative expectedLines turns this check off.
    if (expectedLines >= 0 && run.lines != expectedLines) {
        Problem(what + Fmt(": %d list lines, expected %lld", run.lines, expectedLines));
        good = false;
    }
    return good;
}

void CheckCounts(const Run& run, const WalkCount& model, const std::string& what)
{
    if (run.pumps != model.passes || run.descents != model.entered)
        Problem(what + Fmt(": the window saw %lld passes and %lld descents, the model %lld "
                           "passes and %lld descents",
                           run.pumps, run.descents, model.passes, model.entered));
}

// No match gives 2 lines, five matches give 6.
long long ExpectedLines(const Tree& tree) { return 1 + std::max(tree.matches, 1LL); }

} // namespace bench
