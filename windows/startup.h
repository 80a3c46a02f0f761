// Start-up: the program's windows, created once and in their order.
#pragma once

#include <algorithm>

#include "about.h"
#include "application.h"
#include "liste.h"
#include "runstate.h"
#include "scourly.h"

// Sets the idle title and creates the main window (the application's main window), the about
// window and the status window, in this order, at a scale at which each of them fits on the
// screen. The benchmark passes a main window of a class derived from TForm1; Form1 points to it
// once it is created.
template <class TMain = TForm1> void CreateWindows(TMain*& mainForm = Form1)
{
    Application->FitOnScreen(
        std::max({TMain::ClientWidth, TAboutForm::ClientWidth, TListForm::ClientWidth}),
        std::max({TMain::ClientHeight, TAboutForm::ClientHeight, TListForm::ClientHeight}));
    Application->SetTitle(TitleIdle);
    Application->CreateForm(mainForm);
    Form1 = mainForm;
    Application->CreateForm(AboutForm);
    Application->CreateForm(ListForm);
}
