// The drive list.
#pragma once

#include <memory>

#include "classes.h"
#include "controls.h"

// A list-only drop-down of the drives, with the drive of the current directory selected.
class TDriveComboBox : public TControl {
public:
    TDriveComboBox(TForm* owner, const TLayout& layout);
    ~TDriveComboBox() override;
    TStrings* Items() const { return items_.get(); }
    // The selected drive's letter, lower case.
    char Drive() const;
    void SetDrive(char letter);
    // Makes a host folder a drive of its own, as one given on the command line, lists it and
    // selects it; a folder that already is a drive's root selects that drive. Its letter, or 0
    // when no letter is left.
    char AddFolder(const AnsiString& folder);
    AnsiString Text() const;
    // A list-only box keeps its selection: the drive picked stays the drive reported.
    void SetText(const AnsiString&) {}

protected:
    void ShowCaption() override {}
    bool NamedByLabel() const override { return true; }

private:
    void List();
    std::unique_ptr<TStrings> items_;
};
