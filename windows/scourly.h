// The main window: the patterns, the drive, the search options and the commands.
#pragma once

#include "extctrls.h"
#include "filectrl.h"
#include "forms.h"
#include "menus.h"
#include "searchwindow.h"
#include "stdctrls.h"

class TForm1 : public TForm, public TSearchWindow {
public:
    // The stored size of the window's client area.
    static constexpr int ClientWidth = 387, ClientHeight = 275;
    TForm1();

    // These control pointers have no initialiser here, unlike focusBeforeLock_, so none may be
    // read before it is assigned.
    TComboBox* ComboBox1;
    TGroupBox* GroupBox1;
    TButton* StartButton;
    TButton* ExitButton;
    TDriveComboBox* DriveComboBox1;
    TStatusBar* StatusBar1;
    TGroupBox* GroupBox2;
    TGroupBox* GroupBox3;
    TEdit* Edit1;
    TEdit* Edit2;
    TEdit* Edit3;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TGroupBox* GroupBox4;
    TButton* Button1;
    TPopupMenu* PopupMenu1;
    TMenuItem* Viewfoundlist1;
    TMenuItem* Startsearching1;
    TMenuItem* Reset1;
    TMenuItem* About1;
    TMenuItem* Exit1;
    TMenuItem* N1;
    TMenuItem* CancelSearch1;
    TMenuItem* Continuesearch1;
    TRadioButton* RadioButton1;
    TRadioButton* RadioButton2;
    TButton* Button2;
    TMenuItem* Findandpromt1;
    TMenuItem* Findnonstop1;
    TCheckBox* CheckBox1;
    TMenuItem* Showfileswhensearching1;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormPaint(TObject* Sender);
    // Key comes by reference, so a change made here reaches the caller.
    void FormKeyPress(TObject* Sender, char& Key);
    bool FormDropFolder(TObject* Sender, const AnsiString& Folder);
    void StartButtonClick(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Viewfoundlist1Click(TObject* Sender);
    void ExitButtonClick(TObject* Sender);
    void CancelSearch1Click(TObject* Sender);
    void Findnonstop1Click(TObject* Sender);
    void Findandpromt1Click(TObject* Sender);
    void PopupMenu1Popup(TObject* Sender);
    void Showfileswhensearching1Click(TObject* Sender);
    void ComboBox1Click(TObject* Sender);
    void DriveComboBox1Click(TObject* Sender);
    void AboutButtonClick(TObject* Sender);

    // What a search run needs of this window.
    char SelectedDrive() override;
    AnsiString PatternText(int slot) override;
    bool PromptChecked() override;
    bool ShowFilesChecked() override;
    void Lock() override;
    void Unlock() override;
    void SetStatusText(const AnsiString& text) override;
    void SetStatusTail(const AnsiString& text, std::size_t same) override;
    void UpdateStatus() override;
    void RepaintWindow() override;
    void SetTitle(const AnsiString& title) override;
    void AddListLine(const AnsiString& line) override;
    void AddFoundLine(const AnsiString& line, const TFileId& found,
                      const TListedId& listed) override;
    void EnableClear() override;
    void ShowStatusWindow() override;
    int Ask(const AnsiString& text, TMsgDlgButtons buttons) override;
    void Message(const AnsiString& text) override;
    void ProcessMessages() override;
    void ProcessMessagesNow() override;

private:
    void SetLocked(bool locked);
    TControl* focusBeforeLock_ = nullptr;
    std::uint64_t tailVersion_ = 0; // the status line's text as SetStatusTail left it
};

// When CreateWindows is given another pointer, this is set only after CreateForm returns, so code
// running during that creation can't rely on it.
extern TForm1* Form1;
