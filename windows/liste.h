// The search status window: the lines of the search runs, their figures, and deletion of a
// listed file by double-click.
#pragma once

#include "extctrls.h"
#include "files.h"
#include "forms.h"
#include "stdctrls.h"

class TListForm : public TForm {
public:
    // The stored size of the window's client area.
    static constexpr int ClientWidth = 545, ClientHeight = 320;
    TListForm();

    TButton* OkButton;
    TPanel* Panel1;
    TPanel* Panel2;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TStatusBar* StatusBar3;
    TLabel* Label5;
    TStatusBar* StatusBar4;
    TLabel* Label6;
    TLabel* Label7;
    TLabel* Label8;
    TStatusBar* StatusBar5;
    TLabel* Label9;
    TLabel* Label10;
    TButton* Button1;
    TListBox* ListBox1;
    TStatusBar* StatusBar1;
    TStatusBar* StatusBar2;
    TPanel* Panel3;

    void OkButtonClick(TObject* Sender);
    void FormPaint(TObject* Sender);
    void ListBox1DblClick(TObject* Sender);
    void Button1Click(TObject* Sender);

    // A found file's line, which stands for the file of that identity (found, or else as
    // listed); with neither, for whatever file its name names.
    void AddFoundLine(const AnsiString& line, const TFileId& found, const TListedId& listed);
    // Empties the list, and with it what its lines stood for, as a confirmed Clear does.
    void ClearResults();

private:
    void DeleteListed(int index, const TFilePlace& place, const AnsiString& line, int attr,
                      const TFileId& seen);
    // Whether the file seen under the line at index is the one its line stands for: 0, or
    // ESTALE or errUntold (CompareListedFile).
    int StandsFor(int index, const TFileId& seen) const;
    // The identities of the found lines, each a kind byte and the identity: 'F' and a Packed
    // TFileId, or 'L' and a TListedId. A line's tag is 1 + where its own begins.
    AnsiString found_;
};

extern TListForm* ListForm;
