/*
 * Creates three forms one by one through Application, shows the main one on request and frees them
 * in the destructor; Pump runs the event loop for a set time.
 */
#include "windows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "application.h"
#include "runstate.h"

ProgramWindows::ProgramWindows(bool show)
{
    Application->SetTitle(TitleIdle);
    Application->CreateForm(Form1);
    Application->CreateForm(AboutForm);
    Application->CreateForm(ListForm);
    if (show) {
        Application->MainForm()->Show();
        Pump();
    }
}

ProgramWindows::~ProgramWindows()
{
    Application->FreeForms();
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
        // The pause keeps the loop from spinning at full load while no event waits.
        QThread::msleep(1);
    }
}
