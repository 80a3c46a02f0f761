// The drive list.
#include "filectrl.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include "drives.h"
#include "qtbridge.h"

namespace {

// A long mount point ends in an ellipsis instead of being cut in the middle of a letter; the
// open list and the tooltip show it whole.
class DriveBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = Elided(option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            QStyleOptionComboBox option;
            initStyleOption(&option);
            if (Elided(option) != option.currentText) {
                // The hint, then the whole text that the box shortens.
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   toolTip() + QLatin1Char('\n') + option.currentText, this);
                return true;
            }
        }
        return QComboBox::event(event);
    }

private:
    QString Elided(const QStyleOptionComboBox& option) const
    {
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        // The style draws the text one pixel in from each side of the field.
        return fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    }
};

} // namespace

TDriveComboBox::TDriveComboBox(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new DriveBox(ParentWidget(owner, layout)))
{
    items_ = std::make_unique<TStringList>();
    List();
    SetDrive(CurrentDrive());
    QObject::connect(static_cast<QComboBox*>(widget_), &QComboBox::activated, [this](int) {
        if (Enabled()) Fire(OnClick);
    });
}

TDriveComboBox::~TDriveComboBox() = default;

void TDriveComboBox::List()
{
    auto* combo = static_cast<QComboBox*>(widget_);
    const QSignalBlocker quiet(combo);
    combo->clear();
    items_->Clear();
    for (const TDrive& drive : Drives()) {
        AnsiString item{drive.Letter, ':', ' '};
        item += drive.Root;
        if (!drive.Label.empty()) item += " [" + drive.Label + "]";
        items_->Add(item);
        combo->addItem(Shown(item));
        combo->setItemData(combo->count() - 1, Shown(item), Qt::ToolTipRole);
    }
}

char TDriveComboBox::AddFolder(const AnsiString& folder)
{
    const AnsiString root = RealPath(folder);
    if (root.empty()) return 0;
    char letter = 0;
    for (const TDrive& drive : Drives())
        if (RealPath(drive.Root) == root) letter = drive.Letter;
    if (!letter) {
        letter = AddFolderDrive(root);
        if (!letter) return 0;
        List();
    }
    SetDrive(letter);
    return letter;
}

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
