// The main window: patterns, drive, mode, the popup menu, and the run's window operations.
#include "scourly.h"

#include "about.h"
#include "application.h"
#include "liste.h"
#include "runstate.h"
#include "searchrun.h"

#include "icons/scourly.xpm"

// Builds the main window, turns its buttons and menu items into actions, and serves the search run
// as its view of the user interface. Start hands the window to RunSearch, which reads the
// patterns, drive and mode through it and reports back through calls such as SetStatusText,
// AddListLine and Ask. The click returns only when the run is over, so messages are handled from
// within the run by ProcessMessages. Cancelling is by agreement: Escape, the menu or a closed
// window clears the shared flag Searching, and the run stops when it looks at it. Lock and Unlock
// belong around a run as a pair.
TForm1* Form1 = nullptr;

TForm1::TForm1() : TForm("Form1")
{
    SetCaption("Scourly version 1.0");
    SetClientSize(ClientWidth, ClientHeight);
    SetBorder(bsSingle, biSystemMenu | biMinimize);
    Position = poScreenCenter;
    SetIcon(scourly_xpm);
    OnCreate = Bind(this, &TForm1::FormCreate);
    OnShow = Bind(this, &TForm1::FormShow);
    OnPaint = Bind(this, &TForm1::FormPaint);
    OnKeyPress = [this](TObject* sender, char& key) { FormKeyPress(sender, key); };
    OnDropFolder = [this](TObject* sender, const AnsiString& folder) {
        return FormDropFolder(sender, folder);
    };

    // clang-format off

    ComboBox1 = Create<TComboBox>({.Name = "ComboBox1", .Left = 48, .Top = 39, .Width = 121,
                                   .Height = 21, .Hint = "File to find ", .TabOrder = 0});
    ComboBox1->OnClick = Bind(this, &TForm1::ComboBox1Click);

    GroupBox1 = Create<TGroupBox>({.Name = "GroupBox1", .Left = 0, .Top = 0, .Width = 387,
                                   .Height = 275, .TabOrder = 1, .Align = alClient});

    GroupBox2 = Create<TGroupBox>({.Name = "GroupBox2", .Parent = GroupBox1, .Left = 16, .Top = 16,
                                   .Width = 353, .Height = 89, .Caption = " Find and delete ",
                                   .TabOrder = 0});

    Label1 = Create<TLabel>({.Name = "Label1", .Parent = GroupBox2, .Left = 18, .Top = 27,
                             .Width = 9, .Height = 13, .Caption = "1."});
    Label2 = Create<TLabel>({.Name = "Label2", .Parent = GroupBox2, .Left = 18, .Top = 60,
                             .Width = 9, .Height = 13, .Caption = "2."});
    Label3 = Create<TLabel>({.Name = "Label3", .Parent = GroupBox2, .Left = 186, .Top = 27,
                             .Width = 9, .Height = 13, .Caption = "3."});
    Label4 = Create<TLabel>({.Name = "Label4", .Parent = GroupBox2, .Left = 186, .Top = 60,
                             .Width = 9, .Height = 13, .Caption = "4."});

    Edit3 = Create<TEdit>({.Name = "Edit3", .Parent = GroupBox2, .Left = 32, .Top = 56,
                           .Width = 121, .Height = 21, .Hint = "2. file to find", .TabOrder = 0});
    Edit1 = Create<TEdit>({.Name = "Edit1", .Parent = GroupBox2, .Left = 200, .Top = 24,
                           .Width = 121, .Height = 21, .Hint = "3. file to find", .TabOrder = 1});
    Edit2 = Create<TEdit>({.Name = "Edit2", .Parent = GroupBox2, .Left = 200, .Top = 56,
                           .Width = 121, .Height = 21, .Hint = "4. file to find", .TabOrder = 2});

    GroupBox3 = Create<TGroupBox>({.Name = "GroupBox3", .Parent = GroupBox1, .Left = 16,
                                   .Top = 112, .Width = 161, .Height = 65, .Caption = " Drive ",
                                   .TabOrder = 1});

    DriveComboBox1 =
        Create<TDriveComboBox>({.Name = "DriveComboBox1", .Parent = GroupBox1, .Left = 40,
                                .Top = 136, .Width = 121, .Height = 19, .Hint = "Chose drive",
                                .TabOrder = 3});
    DriveComboBox1->OnClick = Bind(this, &TForm1::DriveComboBox1Click);

    GroupBox4 = Create<TGroupBox>({.Name = "GroupBox4", .Parent = GroupBox1, .Left = 208,
                                   .Top = 112, .Width = 161, .Height = 65,
                                   .Caption = " Search options ", .TabOrder = 2});

    RadioButton1 = Create<TRadioButton>({.Name = "RadioButton1", .Parent = GroupBox4, .Left = 16,
                                         .Top = 16, .Width = 137, .Height = 17,
                                         .Caption = "Find and prompt", .Hint = "Prompt when found",
                                         .TabOrder = 0});
    RadioButton1->SetChecked(true);
    RadioButton2 = Create<TRadioButton>({.Name = "RadioButton2", .Parent = GroupBox4, .Left = 16,
                                         .Top = 40, .Width = 121, .Height = 17,
                                         .Caption = "Find non-stop",
                                         .Hint = "Find all and don't delete", .TabOrder = 1});

    StartButton = Create<TButton>({.Name = "StartButton", .Parent = GroupBox1, .Left = 16,
                                   .Top = 200, .Width = 113, .Height = 25,
                                   .Caption = "Start Searching", .Hint = "Start the search",
                                   .TabOrder = 4});
    StartButton->OnClick = Bind(this, &TForm1::StartButtonClick);
    Button1 = Create<TButton>({.Name = "Button1", .Parent = GroupBox1, .Left = 144, .Top = 200,
                               .Width = 65, .Height = 25, .Caption = "Reset",
                               .Hint = "Reset entry's", .TabOrder = 5});
    Button1->OnClick = Bind(this, &TForm1::Button1Click);
    Button2 = Create<TButton>({.Name = "Button2", .Parent = GroupBox1, .Left = 224, .Top = 200,
                               .Width = 65, .Height = 25, .Caption = "Status",
                               .Hint = "Search results", .TabOrder = 6});
    Button2->OnClick = Bind(this, &TForm1::Viewfoundlist1Click);
    ExitButton = Create<TButton>({.Name = "ExitButton", .Parent = GroupBox1, .Left = 304,
                                  .Top = 200, .Width = 65, .Height = 25, .Caption = "Quit",
                                  .Hint = "Quit Scourly", .TabOrder = 8});
    ExitButton->OnClick = Bind(this, &TForm1::ExitButtonClick);

    CheckBox1 = Create<TCheckBox>(
        {.Name = "CheckBox1", .Parent = GroupBox1, .Left = 16, .Top = 236, .Width = 153,
         .Height = 17, .Caption = "Show files when searching",
         .Hint = "If checked then show files, else just show directories", .TabOrder = 9});

    StatusBar1 = Create<TStatusBar>({.Name = "StatusBar1", .Parent = GroupBox1, .Left = 2,
                                     .Top = 256, .Width = 383, .Height = 17,
                                     .Hint = "Shows the search path", .Align = alBottom});

    // clang-format on

    // The pattern field lies over the group boxes that frame it.
    ComboBox1->BringToFront();
    // What a screen reader names the fields by.
    ComboBox1->SetLabel(Label1);
    Edit3->SetLabel(Label2);
    Edit1->SetLabel(Label3);
    Edit2->SetLabel(Label4);
    DriveComboBox1->SetLabel(GroupBox3);

    PopupMenu1 = Own<TPopupMenu>(this, "PopupMenu1");
    PopupMenu1->Alignment = paCenter;
    PopupMenu1->OnPopup = Bind(this, &TForm1::PopupMenu1Popup);
    Startsearching1 = Own<TMenuItem>(PopupMenu1, "Startsearching1", "Start searching");
    Startsearching1->OnClick = Bind(this, &TForm1::StartButtonClick);
    CancelSearch1 = Own<TMenuItem>(PopupMenu1, "CancelSearch1", "Cancel Search");
    CancelSearch1->SetEnabled(false);
    CancelSearch1->OnClick = Bind(this, &TForm1::CancelSearch1Click);
    Continuesearch1 = Own<TMenuItem>(PopupMenu1, "Continuesearch1", "Continue search");
    Continuesearch1->SetEnabled(false);
    Findandpromt1 = Own<TMenuItem>(PopupMenu1, "Findandpromt1", "Find and promt");
    Findandpromt1->OnClick = Bind(this, &TForm1::Findandpromt1Click);
    Findnonstop1 = Own<TMenuItem>(PopupMenu1, "Findnonstop1", "Find non-stop");
    Findnonstop1->OnClick = Bind(this, &TForm1::Findnonstop1Click);
    Showfileswhensearching1 =
        Own<TMenuItem>(PopupMenu1, "Showfileswhensearching1", "Show files when searching");
    Showfileswhensearching1->OnClick = Bind(this, &TForm1::Showfileswhensearching1Click);
    Viewfoundlist1 = Own<TMenuItem>(PopupMenu1, "Viewfoundlist1", "Search status");
    Viewfoundlist1->OnClick = Bind(this, &TForm1::Viewfoundlist1Click);
    Reset1 = Own<TMenuItem>(PopupMenu1, "Reset1", "Reset");
    Reset1->OnClick = Bind(this, &TForm1::Button1Click);
    About1 = Own<TMenuItem>(PopupMenu1, "About1", "About / Help", 112);
    About1->OnClick = Bind(this, &TForm1::AboutButtonClick);
    N1 = Own<TMenuItem>(PopupMenu1, "N1", "-");
    Exit1 = Own<TMenuItem>(PopupMenu1, "Exit1", "Quit");
    Exit1->OnClick = Bind(this, &TForm1::ExitButtonClick);
    PopupMenu = PopupMenu1;

    ApplyTabOrder();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TForm1::FormCreate(TObject*)
{
    // The first entry has a special part: it is the text at the start, and Reset returns to it.
    // Another order changes that default.
    for (const char* pattern :
         {"chklist.ms", "file_id.diz", "*.old", "*.umb", "*.log", "*.bak", "*.tmp", "*.txt"})
        ComboBox1->Items()->Add(pattern);
    ComboBox1->SetText(ComboBox1->Items()->Get(0));
    Edit1->SetText("");
    Edit2->SetText("");
    Edit3->SetText("");
    CheckBox1->SetChecked(false);
    // The number that the first run's heading carries.
    SearchNo = 1;
    // Both sizes get a number before any run, because the status window's FormPaint converts both
    // texts and shows their difference.
    DiskSizeBefore = IntToStr(FreeKB(SearchDrive));
    DiskSizeAfter = IntToStr(FreeKB(SearchDrive));
}

// No run has filled the list yet, so there is nothing to clear. ListForm is used without a test
// for null, so it must exist before this window is shown.
void TForm1::FormShow(TObject*) { ListForm->Button1->SetEnabled(false); }

void TForm1::FormPaint(TObject*)
{
    // A paint of the window replaces whatever text SetStatusText last put in the bar.
    StatusBar1->SetTextBuf("Right MouseKey = QuickMenu");
    StatusBar1->Update();
}

void TForm1::FormKeyPress(TObject*, char& Key)
{
    // 27 is the Escape character. The key only clears the flag; the run ends when it next looks at
    // it, and with no run going nothing else happens.
    if (Key == 27) Searching = false;
}

// A folder from a file manager is searched as one given on the command line; not while a run
// holds the drive list.
bool TForm1::FormDropFolder(TObject*, const AnsiString& folder)
{
    // SetLocked disables the drive list for a run, so its enabled state tells whether one is going
    // on. The drop is then refused without a box, which would interrupt the run.
    if (!DriveComboBox1->Enabled()) return false;
    // True tells the caller that the folder was taken; a failure is explained to the user and
    // still returned as false.
    if (DriveComboBox1->AddFolder(folder)) return true;
    ShowMessage(folder + ": no drive letter is left for the folder");
    return false;
}

// Blocks until the run has ended, while the window stays usable through the messages that the run
// handles. The run itself reaches this window only through the methods it is handed.
void TForm1::StartButtonClick(TObject*) { RunSearch(*this); }

// Resets the patterns alone: drive, mode, results and figures stay as they are.
void TForm1::Button1Click(TObject*)
{
    ComboBox1->SetText(ComboBox1->Items()->Get(0));
    Edit1->SetText("");
    Edit2->SetText("");
    Edit3->SetText("");
}

void TForm1::Viewfoundlist1Click(TObject*) { ListForm->Show(); }

void TForm1::ExitButtonClick(TObject*)
{
    // The button and its menu item are disabled during a run, so this question cannot come up in
    // the middle of one.
    if (MessageDlg("Quit Scourly?", mtConfirmation, {mbYes, mbNo}, 0) == mrYes) Close();
}

// Does what Escape does, and like it returns before the run has stopped.
void TForm1::CancelSearch1Click(TObject*) { Searching = false; }

// Sets the shared mode and the radio buttons together, so that PromptChecked and PromptMode agree.
// SetLocked leaves both mode items alone, so they can be chosen during a run, when the radio
// buttons are disabled.
void TForm1::Findnonstop1Click(TObject*)
{
    PromptMode = false;
    RadioButton1->SetChecked(false);
    RadioButton2->SetChecked(true);
}

void TForm1::Findandpromt1Click(TObject*)
{
    PromptMode = true;
    RadioButton1->SetChecked(true);
    RadioButton2->SetChecked(false);
}

void TForm1::PopupMenu1Popup(TObject*)
{
    // Worked out afresh whenever the menu opens: only the mode that is not in force can be chosen.
    // With RadioButton2 checked, that is "Find and promt" alone.
    Findandpromt1->SetEnabled(false);
    Findnonstop1->SetEnabled(false);
    if (RadioButton2->Checked())
        Findandpromt1->SetEnabled(true);
    else
        Findnonstop1->SetEnabled(true);
}

void TForm1::Showfileswhensearching1Click(TObject*)
{
    // The check box holds the setting that ShowFilesChecked reads; the menu's mark is copied from
    // it after the change.
    CheckBox1->SetChecked(!CheckBox1->Checked());
    Showfileswhensearching1->SetChecked(CheckBox1->Checked());
}

void TForm1::ComboBox1Click(TObject*) { ComboBox1->SetText(ComboBox1->Items()->Get(0)); }

void TForm1::DriveComboBox1Click(TObject*)
{
    DriveComboBox1->SetText(DriveComboBox1->Items()->Get(0));
}

void TForm1::AboutButtonClick(TObject*)
{
    // AboutForm must exist by now. Showing it also makes it read its readme again at its next
    // paint.
    AboutForm->SetCaption("About Scourly Version 1.0");
    AboutForm->Show();
}

// ---------------------------------------------------------------------------------------------
// What a search run needs of this window

char TForm1::SelectedDrive() { return DriveComboBox1->Drive(); }

// Slots count from 1 to 4; another number gives an empty text instead of an error.
AnsiString TForm1::PatternText(int slot)
{
    switch (slot) {
    case 1: return ComboBox1->Text();
    case 2: return Edit1->Text();
    case 3: return Edit2->Text();
    case 4: return Edit3->Text();
    }
    return {};
}

bool TForm1::PromptChecked() { return RadioButton1->Checked(); }
bool TForm1::ShowFilesChecked() { return CheckBox1->Checked(); }

// Two groups move in opposite directions: what could disturb a run is off while locked, and the
// items that act on a run are on only then. A new control that changes what a run reads belongs in
// this list.
void TForm1::SetLocked(bool locked)
{
    const bool on = !locked;
    StartButton->SetEnabled(on);
    Button1->SetEnabled(on);
    ExitButton->SetEnabled(on);
    Button2->SetEnabled(on);
    ComboBox1->SetEnabled(on);
    RadioButton1->SetEnabled(on);
    RadioButton2->SetEnabled(on);
    Edit1->SetEnabled(on);
    Edit2->SetEnabled(on);
    Edit3->SetEnabled(on);
    DriveComboBox1->SetEnabled(on);
    CancelSearch1->SetEnabled(locked);
    Continuesearch1->SetEnabled(locked);
    Viewfoundlist1->SetEnabled(on);
    Startsearching1->SetEnabled(on);
    Reset1->SetEnabled(on);
    Exit1->SetEnabled(on);
    CheckBox1->SetEnabled(on);
}

// While a run lasts, its lines reach the status window's view a few times a second.
void TForm1::Lock()
{
    // Disabled, the focused control gives the focus to the window, which Unlock gives back.
    focusBeforeLock_ = ActiveControl();
    // Has to come after the focus was noted, since disabling the controls takes the focus away.
    SetLocked(true);
    // Needs the matching EndUpdate in Unlock; lines added in between are stored at once and only
    // their display is held back.
    if (ListForm) ListForm->ListBox1->Items()->BeginUpdate();
}

void TForm1::Unlock()
{
    if (ListForm) ListForm->ListBox1->Items()->EndUpdate();
    // Must precede the focus step below, because a control that is still disabled would fail its
    // Enabled test and get no focus.
    SetLocked(false);
    // Start takes the focus when no control had it at Lock.
    TControl* back = focusBeforeLock_ ? focusBeforeLock_ : StartButton;
    // Forgotten at once, so that a later Unlock cannot use the control of an earlier run.
    focusBeforeLock_ = nullptr;
    if (back->Enabled()) back->SetFocus();
}

void TForm1::SetStatusText(const AnsiString& text) { StatusBar1->SetTextBuf(text); }
void TForm1::SetStatusTail(const AnsiString& text, std::size_t same)
{
    // Any other text shown since, a hint among them, is copied whole.
    StatusBar1->SetTextTail(text, same, tailVersion_);
    tailVersion_ = StatusBar1->TextVersion();
}
void TForm1::UpdateStatus() { StatusBar1->Update(); }
void TForm1::RepaintWindow() { Update(); }
void TForm1::SetTitle(const AnsiString& title) { Application->SetTitle(title); }
void TForm1::AddListLine(const AnsiString& line) { ListForm->ListBox1->Items()->Add(line); }
void TForm1::AddFoundLine(const AnsiString& line, const TFileId& found, const TListedId& listed)
{
    ListForm->AddFoundLine(line, found, listed);
}
void TForm1::EnableClear() { ListForm->Button1->SetEnabled(true); }
void TForm1::ShowStatusWindow() { ListForm->Show(); }

int TForm1::Ask(const AnsiString& text, TMsgDlgButtons buttons)
{
    // A cancel that the walk has not seen yet answers the question before it comes up.
    Application->ProcessMessagesNow();
    // Returns the same value as a Cancel button would, so the run needs only one way to handle
    // both. Without this test, a user who had just pressed Escape would still have to answer a
    // box.
    if (!Searching) return mrCancel;
    return MessageDlg(text, mtConfirmation, buttons, 0);
}

void TForm1::Message(const AnsiString& text) { ShowMessage(text); }

void TForm1::ProcessMessages()
{
    // Key presses and menu clicks are delivered in here, so Searching may be false on return and
    // the run has to look at it again.
    Application->ProcessMessages();
    // A closed main window ends the run after its current pass.
    if (Application->Terminated()) Searching = false;
}

void TForm1::ProcessMessagesNow()
{
    Application->ProcessMessagesNow();
    // Same rule as in ProcessMessages: the run watches only Searching, so the end of the
    // application has to be passed on through that flag.
    if (Application->Terminated()) Searching = false;
}
