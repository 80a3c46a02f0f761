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
    AnsiString Text() const;
    // A list-only box keeps its selection: the drive picked stays the drive reported.
    void SetText(const AnsiString&) {}

protected:
    void ShowCaption() override {}
    bool NamedByLabel() const override { return true; }

private:
    std::unique_ptr<TStrings> items_;
};
