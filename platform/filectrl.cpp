// The drive list.
#include "filectrl.h"

#include <QComboBox>
#include <QHelpEvent>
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
                                   PlainTip(toolTip() + QLatin1Char('\n') + option.currentText),
                                   this);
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
    auto* combo = static_cast<QComboBox*>(widget_);
    auto strings = std::make_unique<TStringList>();
    for (const TDrive& drive : Drives()) {
        AnsiString item{drive.Letter, ':', ' '};
        item += drive.Root;
        if (!drive.Label.empty()) item += " [" + drive.Label + "]";
        strings->Add(item);
        combo->addItem(Shown(item));
        combo->setItemData(combo->count() - 1, PlainTip(Shown(item)), Qt::ToolTipRole);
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
