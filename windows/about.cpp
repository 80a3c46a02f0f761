// The about window: the readme's text, the picture and the open-file dialog.
#include "about.h"

#include "cmdline.h"
#include "dialogs.h"
#include "files.h"
#include "guard.h"

#include "icons/scourly.xpm"

TAboutForm* AboutForm = nullptr;

namespace {
// Far more than any readme; a larger file would only stall the window.
constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;
} // namespace

TAboutForm::TAboutForm() : TForm("AboutForm")
{
    SetCaption("About Scourly");
    SetClientSize(ClientWidth, ClientHeight);
    SetBorder(bsSingle, 0);
    Position = poScreenCenter;
    SetIcon(scourly_xpm);
    OnShow = Bind(this, &TAboutForm::FormShow);
    OnPaint = Bind(this, &TAboutForm::FormPaint);

    // One block per control, in the order the controls are created.
    // clang-format off
    Panel1 = Create<TPanel>({.Name = "Panel1", .Left = 0, .Top = 0, .Width = 463, .Height = 365,
                             .TabOrder = 1, .Align = alClient});
    Image1 = Create<TImage>(
        {.Name = "Image1", .Parent = Panel1, .Left = 24, .Top = 16, .Width = 32, .Height = 32});
    Image1->SetPicture(scourly_xpm);
    Label1 = Create<TLabel>({.Name = "Label1", .Parent = Panel1, .Left = 72, .Top = 23,
                             .Height = 20, .Caption = "Scourly Version 1.0"});
    Label1->SetFont(16, true);
    Label1->AutoSize();
    Bevel1 = Create<TBevel>(
        {.Name = "Bevel1", .Parent = Panel1, .Left = 8, .Top = 56, .Width = 449, .Height = 17});
    Bevel2 = Create<TBevel>(
        {.Name = "Bevel2", .Parent = Panel1, .Left = 6, .Top = 320, .Width = 449, .Height = 17});
    Button1 = Create<TButton>({.Name = "Button1", .Parent = Panel1, .Left = 352, .Top = 330,
                               .Width = 97, .Height = 25, .Caption = "Cancel", .TabOrder = 0});
    Button1->OnClick = Bind(this, &TAboutForm::Button1Click);
    memo1 = Create<TMemo>({.Name = "memo1", .Left = 10, .Top = 72, .Width = 441, .Height = 233,
                           .Hint = "Read this", .TabOrder = 0});
    OpenDialog1 = Own<TOpenDialog>(this, "OpenDialog1");
    OpenDialog1->Title = "Open README.TXT";
    OpenDialog1->FileName = "readme.txt";
    OpenDialog1->DefaultExt = "txt";
    OpenDialog1->Filter = "Text files *.txt|*.txt";
    OpenDialog1->FilterIndex = 0;
    OpenDialog1->Options = ofReadOnly;
    // clang-format on

    ApplyTabOrder();
}

void TAboutForm::Button1Click(TObject*) { Close(); }

// The text is read once per showing: a repaint must not bring the open dialog back.
void TAboutForm::FormShow(TObject*) { fillPending_ = true; }

void TAboutForm::FormPaint(TObject*)
{
    if (!fillPending_) return;
    fillPending_ = false;
    int attr = 0;
    const int error = FileAttrOf("readme.txt", attr);
    if (error == 0 && !(attr & faDirectory)) {
        LoadText("readme.txt");
        return;
    }
    const bool unanswered = error == kNoAnswer || error == kGaveUp;
    if (unanswered) ShowMessage("readme.txt could not be read: the drive does not answer");
    // Started from elsewhere, the program still has the readme it was installed with.
    const AnsiString installed = DataFile("readme.txt");
    if (!installed.empty() && FileExists(installed)) {
        LoadText(installed);
        return;
    }
    // The open dialog would start in the folder that does not answer.
    if (unanswered) {
        memo1->Lines()->Clear();
        memo1->Lines()->Add("README.TXT could not be read");
        return;
    }
    if (!OpenDialog1->Execute()) return;
    if (FileExists(OpenDialog1->FileName)) {
        LoadText(OpenDialog1->FileName);
        return;
    }
    memo1->Lines()->Clear();
    ShowMessage("No file selectet");
    memo1->Lines()->Add("README.TXT is not present");
}

void TAboutForm::LoadText(const AnsiString& fileName)
{
    if (!memo1->LoadFromFile(fileName, kMaxTextBytes))
        ShowMessage(fileName + " is too large to show (over 16 MiB)");
}
