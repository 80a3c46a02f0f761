// The about window: the program's name and version over the text of its readme.
#pragma once

#include "dialogs.h"
#include "extctrls.h"
#include "forms.h"
#include "stdctrls.h"

class TAboutForm : public TForm {
public:
    // The stored size of the window's client area.
    static constexpr int ClientWidth = 463, ClientHeight = 365;
    TAboutForm();

    TMemo* memo1;
    TPanel* Panel1;
    TButton* Button1;
    TOpenDialog* OpenDialog1;
    TImage* Image1;
    TLabel* Label1;
    TBevel* Bevel1;
    TBevel* Bevel2;

    void Button1Click(TObject* Sender);
    void FormPaint(TObject* Sender);
    void FormShow(TObject* Sender);

private:
    void LoadText(const AnsiString& fileName);
    bool fillPending_ = false;
};

extern TAboutForm* AboutForm;
