/*
 * Builds the program's windows through CreateWindows, runs the Qt event loop for a set time and
 * copies the search list's lines out.
 */
#include "testwindows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "application.h"
#include "startup.h"

ProgramWindows::ProgramWindows(bool show)
{
    CreateWindows();
    if (show) {
        Application->MainForm()->Show();
        Pump();
    }
}

ProgramWindows::~ProgramWindows()
{
    Application->FreeForms();
    // FreeForms is not handed these globals, so they are cleared here and keep no address of a
    // freed form.
    Form1 = nullptr;
    AboutForm = nullptr;
    ListForm = nullptr;
}

void Pump(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

std::vector<std::string> StatusListLines()
{
    std::vector<std::string> lines;
    TStrings* items = ListForm->ListBox1->Items();
    for (int i = 0; i < items->Count(); ++i)
        lines.push_back(items->Get(i));
    return lines;
}
