// Modal message boxes, questions and the open-file dialog.
#pragma once

#include <initializer_list>

#include "controls.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp };

// A set of buttons; a box shows them in the order Yes, No, OK, Cancel, ..., All.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            bits_ |= 1u << b;
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return bits_ & (1u << b); }

private:
    unsigned bits_ = 0;
};

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;

// A modal box captioned by its type ("Confirm" for mtConfirmation), the first button the
// default. Escape answers Cancel where it is offered, else No, else OK; the close box
// answers Cancel. Once the application is terminating no box is shown and the answer is
// mrCancel.
int MessageDlg(const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
// A modal box with one "OK" button, captioned with the application title.
void ShowMessage(const AnsiString& text);

constexpr int ofReadOnly = 0x1;

class TOpenDialog : public TComponent {
public:
    TOpenDialog(TForm* owner, const char* name);
    AnsiString Title;
    AnsiString FileName;
    AnsiString DefaultExt;
    AnsiString Filter; // "description|mask|description|mask"
    int FilterIndex = 0;
    int Options = 0;
    // Runs the modal dialog; true when the user confirmed a name, which is then in FileName.
    bool Execute();

private:
    TForm* owner_;
};
