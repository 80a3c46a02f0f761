// The application object: title, windows, event loop and message pump.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "forms.h"

class TApplication {
public:
    TApplication();
    ~TApplication();

    // Runs the registered initialisation hook; none is registered.
    void Initialize() {}

    const AnsiString& Title() const { return title_; }
    void SetTitle(const AnsiString& title);
    // The picture the desktop shows for the program.
    void SetIcon(TXpm xpm);

    // The desktop's font size in points. The stored layouts are drawn for Qt's own default of
    // 9 points; a larger desktop font scales every window as a whole, its positions, sizes and
    // fonts alike, in steps of a quarter (125 %, 150 % ...). Windows made after it follow it.
    void SetDesktopFontSize(double points);
    // The stored client size that each of the program's windows keeps within (0 x 0: none). No
    // window may be larger than the screen's free area: where the desktop font would make one
    // so, the factor is a quarter lower, and lower again, until it fits with the window
    // manager's title bar and borders; never below 100 %. Windows made after it follow it.
    void FitOnScreen(int width, int height);
    // The factor in percent, 100 at the default font or a smaller one.
    int Scale() const { return scale_; }
    // A length of a stored layout at the factor.
    int Scaled(int pixels) const { return (pixels * scale_ + 50) / 100; }

    // Creates a window owned by the application; ref is set before OnCreate runs and cleared
    // when the window cannot be created. The first window becomes the main window.
    template <class T> void CreateForm(T*& ref)
    {
        ref = nullptr;
        auto form = std::make_unique<T>();
        ref = form.get();
        try {
            form->DoCreate();
        } catch (...) {
            ref = nullptr;
            throw;
        }
        Adopt(std::move(form));
    }

    TForm* MainForm() const { return mainForm_; }
    // Destroys the windows, the last created first.
    void FreeForms();
    // Shows the main window and dispatches events until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Dispatches what is pending and returns; next to free when nothing is. The window system
    // is asked at most every few milliseconds; ProcessMessagesNow asks it at once.
    void ProcessMessages();
    void ProcessMessagesNow();

    // The error box for an error that escaped a handler.
    void ShowException(const std::exception& error);
    // Runs an event handler; an error that escapes it goes to the error box.
    void Dispatch(const std::function<void()>& handler);
    // Runs the program: its exit code, or 1 after the error box for an error that escaped.
    int RunProgram(const std::function<int()>& program);

private:
    void Adopt(std::unique_ptr<TForm> form);

    AnsiString title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    void Rescale();

    int scale_ = 100;
    double points_ = 9;
    int fitWidth_ = 0;
    int fitHeight_ = 0;
    long long lastPump_ = 0;
};

extern TApplication* Application;

// Brings up the toolkit and the application object, runs program and returns its exit code.
// An error that escapes program is reported and gives exit code 1. Without a display it says
// so in one line and returns 1.
int PlatformMain(int argc, char** argv, const std::function<int()>& program);
