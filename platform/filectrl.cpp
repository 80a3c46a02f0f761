// The drive list.
#include "filectrl.h"

#include <QComboBox>

#include "drives.h"
#include "qtbridge.h"

TDriveComboBox::TDriveComboBox(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QComboBox(ParentWidget(owner, layout)))
{
    auto* combo = static_cast<QComboBox*>(widget_);
    auto strings = std::make_unique<TStringList>();
    for (const TDrive& drive : Drives()) {
        AnsiString item{drive.Letter, ':', ' '};
        item += drive.Root;
        if (!drive.Label.empty()) item += " [" + drive.Label + "]";
        strings->Add(item);
        combo->addItem(Shown(item));
    }
    items_ = std::move(strings);
    SetDrive(CurrentDrive());
    QObject::connect(combo, &QComboBox::activated, [this](int) {
        if (Enabled()) Fire(OnClick);
    });
}

TDriveComboBox::~TDriveComboBox() = default;

char TDriveComboBox::Drive() const
{
    const int index = static_cast<QComboBox*>(widget_)->currentIndex();
    if (index < 0 || index >= items_->Count()) return 0;
    return items_->Get(index)[0];
}

void TDriveComboBox::SetDrive(char letter)
{
    for (int i = 0; i < items_->Count(); ++i) {
        if (UpCase(items_->Get(i)[0]) == UpCase(letter)) {
            static_cast<QComboBox*>(widget_)->setCurrentIndex(i);
            return;
        }
    }
}

AnsiString TDriveComboBox::Text() const
{
    const int index = static_cast<QComboBox*>(widget_)->currentIndex();
    return index >= 0 && index < items_->Count() ? items_->Get(index) : AnsiString();
}
