// The drive list.
#include "filectrl.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>

#include <vector>

#include "drives.h"
#include "guard.h"
#include "qtbridge.h"

namespace {

// A long mount point keeps its letter and its end, with an ellipsis for what lies between,
// instead of being cut in the middle of a letter; the open list and the tooltip show it whole.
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
        // Only this local copy of the option is shortened, after the frame is drawn, so the item
        // text that the open list and the tooltip use stays whole.
        option.currentText = Elided(option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            QStyleOptionComboBox option;
            initStyleOption(&option);
            // A text that fits comes back from Elided unchanged, so a difference means the box
            // shows an ellipsis. When there is none, the base class handles the event and shows
            // the plain hint.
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
        const int room = field.width() - 2;
        const QFontMetrics metrics = fontMetrics();
        const QString& text = option.currentText;
        if (metrics.horizontalAdvance(text) <= room) return text;
        // The letter, and the end of the path, which tells one folder from another.
        const QString letter = text.left(3);
        return letter + metrics.elidedText(text.mid(3), Qt::ElideLeft,
                                           room - metrics.horizontalAdvance(letter));
    }
};

// Drives on file systems that may stop answering are listed at once and asked in the
// background; one that has not answered by the deadline is shown as not answering until it
// does.
constexpr const char* kProbesName = "drive probes";

// Polls the added roots from one timer and rewrites their lines as answers come or the deadline
// passes. It is a child of the combo box under a fixed name, which is how List finds and deletes
// it before new lines get their own probes.
class DriveProbes : public QObject {
public:
    DriveProbes(QComboBox* combo, TStrings* items) : QObject(combo), combo_(combo), items_(items)
    {
        setObjectName(kProbesName);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    }
    void Add(int index, const AnsiString& root)
    {
        // The text is kept as it is now, because Show later adds a suffix to the line and needs
        // the original to take it off again. The index is good only until the list is rebuilt.
        probes_.push_back({index, items_->Get(index), TRootProbe(root), false});
        // The clock starts with the first probe, so roots added in one go share one deadline. One
        // added while the timer runs is measured from that earlier start.
        if (!timer_.isActive()) {
            clock_.start();
            timer_.start(50);
        }
    }

private:
    struct Probe {
        int index;
        AnsiString item;
        TRootProbe probe;
        bool shownLate;
    };
    void Look()
    {
        const bool late = clock_.elapsed() >= GuardDeadline();
        // A probe that answered is dropped, and its line is restored if it was marked. One that
        // failed is marked and dropped, so the mark stays. One still pending after the deadline is
        // marked but kept: "f: /mnt/nas" becomes "f: /mnt/nas (not answering)" and changes back
        // when the answer arrives.
        std::erase_if(probes_, [&](Probe& p) {
            const TRootProbe::State state = p.probe.Now();
            if (state == TRootProbe::State::Answered) {
                if (p.shownLate) Show(p.index, p.item);
                return true;
            }
            if (state == TRootProbe::State::Failed || late) {
                // shownLate keeps a pending drive from being rewritten on each tick.
                if (!p.shownLate) Show(p.index, p.item + " (not answering)");
                p.shownLate = true;
            }
            return state == TRootProbe::State::Failed;
        });
        if (probes_.empty()) timer_.stop();
    }
    void Show(int index, const AnsiString& item)
    {
        // Both copies of the line must change together: Drive and Text read items_, while the user
        // sees the combo box's display form.
        items_->Put(index, item);
        combo_->setItemText(index, ::Shown(item));
        combo_->setItemData(index, PlainTip(::Shown(item)), Qt::ToolTipRole);
    }

    QComboBox* combo_;
    TStrings* items_;
    std::vector<Probe> probes_;
    QTimer timer_;
    QElapsedTimer clock_;
};

// A drive picked with the arrow keys in the closed box. The toolkit tells only that the box's
// selection changed, which a screen reader reads through an interface the toolkit does not
// offer; it tells the drive picked when the focus is on that drive's line of the list, which is
// how a screen reader is told of the line picked in the closed box of other toolkits.
void TellPicked(QComboBox* combo)
{
    if (!QAccessible::isActive() || !combo->hasFocus() || combo->view()->isVisible()) return;
    QAbstractItemView* view = combo->view();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* line =
        table ? table->cellAt(combo->currentIndex(), combo->modelColumn()) : nullptr;
    if (!line) return;
    QAccessibleEvent event(view, QAccessible::Focus);
    event.setChild(list->indexOfChild(line));
    QAccessible::updateAccessibility(&event);
}

} // namespace

TDriveComboBox::TDriveComboBox(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new DriveBox(ParentWidget(owner, layout)))
{
    items_ = std::make_unique<TStringList>();
    List();
    SetDrive(CurrentDrive());
    auto* combo = static_cast<QComboBox*>(widget_);
    QObject::connect(combo, &QComboBox::activated, [this](int) {
        if (Enabled()) Fire(OnClick);
    });
    QObject::connect(combo, &QComboBox::currentIndexChanged, [combo](int index) {
        if (index >= 0) TellPicked(combo);
    });
}

TDriveComboBox::~TDriveComboBox() = default;

// Rebuilds the lines in the order of the drive table, so that one index serves the table, items_
// and the combo box. The probes depend on this.
void TDriveComboBox::List()
{
    auto* combo = static_cast<QComboBox*>(widget_);
    const QSignalBlocker quiet(combo);
    combo->clear();
    items_->Clear();
    for (const TDrive& drive : Drives()) {
        // The letter has to come first, since Drive and SetDrive read it from the first character:
        // a drive "c" at "/" labelled "sys" gives "c: / [sys]".
        AnsiString item{drive.Letter, ':', ' '};
        item += drive.Root;
        if (!drive.Label.empty()) item += " [" + drive.Label + "]";
        items_->Add(item);
        combo->addItem(Shown(item));
        combo->setItemData(combo->count() - 1, PlainTip(Shown(item)), Qt::ToolTipRole);
    }
    // The probes of an earlier list would write into the lines of this one.
    delete combo->findChild<QObject*>(kProbesName, Qt::FindDirectChildrenOnly);
    DriveProbes* probes = nullptr;
    for (std::size_t i = 0; i < Drives().size(); ++i) {
        const AnsiString& root = Drives()[i].Root;
        // A root that lies on no blocking mount needs no probe; without any such mount, neither
        // the probe object nor its timer is made.
        if (BlockingMountOf(root).empty()) continue;
        if (!probes) probes = new DriveProbes(combo, items_.get());
        probes->Add(static_cast<int>(i), root);
    }
}

char TDriveComboBox::AddFolder(const AnsiString& folder)
{
    // Neither the folder nor a drive's root is asked on the window's thread without a deadline:
    // either may lie on a file system that no longer answers.
    AnsiString root;
    if (GuardedRealFolder(folder, root) != 0) root = Absolute(folder);
    if (root.empty()) return 0;
    char letter = 0;
    for (const TDrive& drive : Drives())
        if (RealPathUnasked(drive.Root) == root) letter = drive.Letter;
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
    // The index is -1 when nothing is selected; 0 then stands for no drive.
    if (index < 0 || index >= items_->Count()) return 0;
    return items_->Get(index)[0];
}

void TDriveComboBox::SetDrive(char letter)
{
    for (int i = 0; i < items_->Count(); ++i) {
        // Letters match in either case, and a letter that is not listed leaves the selection
        // alone.
        if (UpCase(items_->Get(i)[0]) == UpCase(letter)) {
            static_cast<QComboBox*>(widget_)->setCurrentIndex(i);
            return;
        }
    }
}

AnsiString TDriveComboBox::Text() const
{
    const int index = static_cast<QComboBox*>(widget_)->currentIndex();
    // This is the line as it stands, so it includes the "(not answering)" suffix while the drive
    // is marked.
    return index >= 0 && index < items_->Count() ? items_->Get(index) : AnsiString();
}
