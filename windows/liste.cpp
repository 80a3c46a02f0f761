// The search status window: every run's results, the figures, and deletion by double-click.
#include "liste.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "application.h"
#include "dialogs.h"
#include "drives.h"
#include "found.h"
#include "runstate.h"

#include "icons/liste.xpm"

// Keeps a list of result lines and, for each line whose file could be identified, a packed
// identity in found_ that the line's tag points to. AddFoundLine writes both, StandsFor compares a
// record with the file now at that path, and ClearResults empties both together. A double-click
// resolves the line's path, checks the identity, asks the user, resolves the path again and only
// then lets DeleteListed act. The figures live in globals shared with the rest of the program.
// Handlers change those and call Paint, and FormPaint copies them into the status bars.
TListForm* ListForm = nullptr;

namespace {
// Tells why the file a line names cannot be reached now; false when error is 0.
bool TellUnreached(const AnsiString& line, int error)
{
    // The caller has already made sure that the line starts with a letter and a colon, so line[0]
    // below is the drive letter.
    if (error == 0) return false;
    if (error == ENOENT)
        ShowMessage(line + " are already deletet");
    else if (error == errDriveChanged)
        ShowMessage(DriveChangedText(line[0]));
    else
        ShowMessage(line + " cannot be reached: " + SysErrorMessage(error));
    // True means the user has been told, so the caller stops without a message of its own.
    return true;
}
} // namespace

TListForm::TListForm() : TForm("ListForm")
{
    SetCaption("Search Status");
    SetClientSize(ClientWidth, ClientHeight);
    SetBorder(bsSingle, biSystemMenu | biMinimize);
    Position = poScreenCenter;
    SetIcon(liste_xpm);
    // The status bars get no text in this constructor; FormPaint fills them from the globals.
    OnPaint = Bind(this, &TListForm::FormPaint);

    // One block per control, in the order the controls are created.
    // clang-format off
    Panel1 = Create<TPanel>({.Name = "Panel1", .Left = 0, .Top = 0, .Width = 545, .Height = 320,
                             .TabOrder = 1, .Align = alClient});
    Panel3 = Create<TPanel>({.Name = "Panel3", .Parent = Panel1, .Left = 392, .Top = 180,
                             .Width = 145, .Height = 121, .TabOrder = 3});
    Panel2 = Create<TPanel>({.Name = "Panel2", .Parent = Panel1, .Left = 16, .Top = 180,
                             .Width = 369, .Height = 121, .TabOrder = 0});
    Label1 = Create<TLabel>({.Name = "Label1", .Parent = Panel2, .Left = 16, .Top = 10,
                             .Width = 33, .Height = 13, .Caption = "Found:"});
    Label2 = Create<TLabel>({.Name = "Label2", .Parent = Panel2, .Left = 204, .Top = 10,
                             .Width = 37, .Height = 13, .Caption = "Deletet:"});
    Label3 = Create<TLabel>({.Name = "Label3", .Parent = Panel2, .Left = 136, .Top = 10,
                             .Width = 24, .Height = 13, .Caption = "file(s)"});
    Label4 = Create<TLabel>({.Name = "Label4", .Parent = Panel2, .Left = 328, .Top = 10,
                             .Width = 24, .Height = 13, .Caption = "file(s)"});
    Label5 = Create<TLabel>({.Name = "Label5", .Parent = Panel2, .Left = 16, .Top = 42,
                             .Width = 77, .Height = 13, .Caption = "DiskSize before:"});
    Label6 = Create<TLabel>({.Name = "Label6", .Parent = Panel2, .Left = 16, .Top = 66,
                             .Width = 77, .Height = 13, .Caption = "DiskSize after...:"});
    Label7 = Create<TLabel>({.Name = "Label7", .Parent = Panel2, .Left = 280, .Top = 42,
                             .Width = 53, .Height = 13, .Caption = "Kbytes free"});
    Label8 = Create<TLabel>({.Name = "Label8", .Parent = Panel2, .Left = 280, .Top = 66,
                             .Width = 53, .Height = 13, .Caption = "Kbytes free"});
    Label9 = Create<TLabel>({.Name = "Label9", .Parent = Panel2, .Left = 16, .Top = 90,
                             .Width = 78, .Height = 13, .Caption = "Total change....:"});
    Label10 = Create<TLabel>({.Name = "Label10", .Parent = Panel2, .Left = 280, .Top = 90,
                              .Width = 32, .Height = 13, .Caption = "Kbytes"});
    StatusBar3 = Create<TStatusBar>({.Name = "StatusBar3", .Parent = Panel2, .Left = 97,
                                     .Top = 39, .Width = 176, .Height = 17,
                                     .Hint = "DiskSize before Scourly"});
    StatusBar4 = Create<TStatusBar>({.Name = "StatusBar4", .Parent = Panel2, .Left = 97,
                                     .Top = 63, .Width = 176, .Height = 18,
                                     .Hint = "DiskSize after Scourly"});
    StatusBar5 = Create<TStatusBar>({.Name = "StatusBar5", .Parent = Panel2, .Left = 97,
                                     .Top = 87, .Width = 176, .Height = 17,
                                     .Hint = "Space released"});
    StatusBar1 = Create<TStatusBar>({.Name = "StatusBar1", .Parent = Panel2, .Left = 56,
                                     .Top = 7, .Width = 73, .Height = 17,
                                     .Hint = "Files found"});
    StatusBar2 = Create<TStatusBar>({.Name = "StatusBar2", .Parent = Panel2, .Left = 248,
                                     .Top = 7, .Width = 73, .Height = 17,
                                     .Hint = "Files deletet"});
    Button1 = Create<TButton>({.Name = "Button1", .Parent = Panel1, .Left = 424, .Top = 208,
                               .Width = 81, .Height = 25, .Caption = "Clear",
                               .Hint = "Clear searchlist", .TabOrder = 1});
    Button1->OnClick = Bind(this, &TListForm::Button1Click);
    ListBox1 = Create<TListBox>({.Name = "ListBox1", .Parent = Panel1, .Left = 16, .Top = 8,
                                 .Width = 513, .Height = 161,
                                 .Hint = "Double click on line/path", .TabOrder = 2});
    ListBox1->OnDblClick = Bind(this, &TListForm::ListBox1DblClick);
    OkButton = Create<TButton>({.Name = "OkButton", .Left = 424, .Top = 256, .Width = 81,
                                .Height = 25, .Caption = "Cancel", .TabOrder = 0});
    OkButton->OnClick = Bind(this, &TListForm::OkButtonClick);
    // clang-format on
    // Labels keep their widths and fit their captions into them.
    for (TLabel* label :
         {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10})
        label->FitCaption();
    // A screen reader reads each figure with the label before it.
    StatusBar1->SetLabel(Label1);
    StatusBar2->SetLabel(Label2);
    StatusBar3->SetLabel(Label5);
    StatusBar4->SetLabel(Label6);
    StatusBar5->SetLabel(Label9);
    // No label names the list; Enter on a line is the keyboard's double-click.
    ListBox1->SetAccessibleName("Search list");
    // Built from the hint set at creation, so it reads "Double click on line/path, or press Enter
    // on it".
    ListBox1->SetAccessibleDescription(ListBox1->Hint() + ", or press Enter on it");

    // The TabOrder numbers do not follow the order of creation: Panel3 has 3, while Panel2, made
    // after it, has 0. They are therefore applied once all the controls exist.
    ApplyTabOrder();
}

void TListForm::OkButtonClick(TObject*)
{
    Application->SetTitle(TitleIdle);
    Close();
}

void TListForm::FormPaint(TObject*)
{
    StatusBar1->SetTextBuf(IntToStr(FoundCount));
    StatusBar1->Update();
    StatusBar2->SetTextBuf(IntToStr(DeletedCount));
    StatusBar2->Update();
    StatusBar3->SetTextBuf(DiskSizeBefore);
    StatusBar3->Update();
    StatusBar4->SetTextBuf(DiskSizeAfter);
    StatusBar4->Update();
    // Both sizes are kept as text for the bars and become 64-bit numbers only for the subtraction.
    const std::int64_t before = StrToInt(DiskSizeBefore);
    const std::int64_t after = StrToInt(DiskSizeAfter);
    // Free space that grew counts as released: 1000 before and 1500 after shows 500. If it shrank,
    // say from 1500 to 1000, the bar shows 0 and not a negative figure.
    StatusBar5->SetTextBuf(IntToStr(after > before ? after - before : 0));
    StatusBar5->Update();
}

void TListForm::ListBox1DblClick(TObject*)
{
    const int index = ListBox1->ItemIndex();
    // A double-click beside the lines reads none.
    if (index < 0) return;
    // A copy: the line is replaced below.
    const AnsiString line = ListBox1->Items()->Get(index);
    // Headings such as "Search 1. [ ... ]" and notes such as "Not searched: T:\d" have no colon in
    // second place and are only shown. The same holds for "(Deletet) T:\a.tmp", so a line already
    // dealt with cannot be deleted twice. The size test comes first because line[1] needs two
    // characters.
    if (line.size() < 2 || line[1] != ':') {
        ShowMessage(line);
        return;
    }
    // What is deleted must be the file that the question named.
    TFileId seen;
    int attr = 0;
    // The TFilePlace is a temporary that ends with this statement, so none is held while the
    // question below waits for an answer.
    int error = TFilePlace(line).Id(seen, &attr);
    // Still there, but not as a file this path may reach.
    if (error == 0 && (attr & faDirectory)) error = EISDIR;
    if (TellUnreached(line, error)) return;
    // A different file now at the same path is reported here, before the user is asked to delete
    // it.
    if (const int other = StandsFor(index, seen)) {
        ShowMessage(DeleteFailedText(line, other));
        return;
    }
    if (MessageDlg("Delete: " + line + " Now?", mtConfirmation, {mbYes, mbNo}, 0) == mrYes) {
        // Resolved again after each question: what the user answered may have moved.
        std::optional<TFilePlace> place(std::in_place, line);
        // Attributes that cannot be read now are neither asked about nor put back.
        if (TellUnreached(line, place->Attr(attr))) {
            // An empty place is the sign to delete nothing; the test at the end of this block
            // looks only at that.
            place.reset();
        } else if (attr & faReadOnly) {
            // Given up before the second question and made anew only on Yes. On No it stays empty
            // and the file is left alone.
            place.reset();
            if (MessageDlg(line + " is ReadOnly, delete anyway?", mtConfirmation, {mbYes, mbNo},
                           0) == mrYes)
                place.emplace(line);
        }
        // The identity read before the first question goes along, so the deletion is tied to that
        // file and not just to the path.
        if (place) DeleteListed(index, *place, line, attr, seen);
    }
    // Reached after a No or a failed deletion too, so the selection and the free space are
    // refreshed in those cases as well.
    ListBox1->SetItemIndex(index);
    DiskSizeAfter = IntToStr(FreeKB(SearchDrive));
    Paint();
}

void TListForm::AddFoundLine(const AnsiString& line, const TFileId& found, const TListedId& listed)
{
    TStrings* items = ListBox1->Items();
    const int index = items->Add(line);
    // Past what a tag can tell, a line is taken for the file its name names at a double-click.
    if ((!found.Known() && !listed.Known()) ||
        found_.size() >= std::numeric_limits<std::uint32_t>::max())
        return;
    // The tag is the record's offset plus one, which leaves 0 to mean that no identity is kept.
    // The first record gets tag 1; if it took 17 bytes, the next would start at offset 17 and get
    // tag 18.
    items->SetTag(index, static_cast<std::uint32_t>(found_.size() + 1));
    // A record is one kind byte followed by its data, with no length stored. A known TFileId is
    // preferred, and the listing's identity is used only without one.
    if (found.Known()) {
        found_.push_back('F');
        found_.append(found.Packed());
    } else {
        found_.push_back('L');
        found_.append(reinterpret_cast<const char*>(&listed), sizeof listed);
    }
}

int TListForm::StandsFor(int index, const TFileId& seen) const
{
    const std::uint32_t tag = ListBox1->Items()->Tag(index);
    // Without a record there is nothing to compare, so whatever file the path names now is
    // accepted.
    if (tag == 0) return 0;
    // The tag, being offset plus one, is also where the data after the kind byte begins. It is
    // capped at the size because substr throws on a start beyond the end; the next line then turns
    // such a tag down.
    const std::string_view kept =
        std::string_view(found_).substr(std::min<std::size_t>(tag, found_.size()));
    if (tag - 1 >= found_.size()) return ESTALE;
    if (found_[tag - 1] == 'F') {
        TFileId found;
        // A record that cannot be unpacked counts as a mismatch, so a doubtful identity never
        // leads to a deletion.
        return TFileId::Unpack(kept, found) && found.Same(seen) ? 0 : ESTALE;
    }
    TListedId listed;
    if (kept.size() < sizeof listed) return ESTALE;
    // Copied out byte by byte because a record can start at any offset, where a TListedId may not
    // be aligned for direct access.
    std::memcpy(static_cast<void*>(&listed), kept.data(), sizeof listed);
    return CompareListedFile(listed, seen);
}

// Only a file that is gone is marked and counted.
void TListForm::DeleteListed(int index, const TFilePlace& place, const AnsiString& line, int attr,
                             const TFileId& seen)
{
    // On failure the line keeps its text and the count stays, so the user can double-click it
    // again.
    if (const int error = DeleteKeepingAttributes(place, attr, seen)) {
        ShowMessage(DeleteFailedText(line, error));
        return;
    }
    ListBox1->Items()->Put(index, "(Deletet) " + line);
    ++DeletedCount;
}

void TListForm::ClearResults()
{
    // Lines and records must go together, since tags are offsets into found_. Were only found_
    // emptied, a line with tag 1 would point past its end and be refused with ESTALE.
    ListBox1->Items()->Clear();
    found_.clear();
}

void TListForm::Button1Click(TObject*)
{
    if (MessageDlg("Clear search results?", mtConfirmation, {mbYes, mbNo}, 0) != mrYes) return;
    ClearResults();
    Button1->SetEnabled(false);
    // Equal sizes make FormPaint show a total change of 0, while the size before stays as it was.
    DiskSizeAfter = DiskSizeBefore;
    SearchNo = 1;
    FoundCount = 0;
    DeletedCount = 0;
    Paint();
}
