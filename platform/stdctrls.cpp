// Standard controls: buttons, labels, edits, memos, check and radio buttons, group/combo/list boxes
#include "stdctrls.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

#include "qtbridge.h"

namespace {

bool IsEnter(const QKeyEvent* event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           modifiers == Qt::NoModifier;
}

// Enter presses the focused button, as Space does; no button is a window's default button.
class EnterPresses : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !IsEnter(static_cast<QKeyEvent*>(event)))
            return false;
        auto* button = static_cast<QPushButton*>(watched);
        if (button->isEnabled()) button->click();
        return true;
    }
};

// Lets a modal dialog or the user's Enter in a combo box's field not pick an item.
class SwallowEnter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
};

// Tab selects a field's text, as the toolkit does, but only after the focus has been told: a
// screen reader that hears of the caret first takes the field for the place it is at already
// and never reads its label.
class FieldEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        const Qt::FocusReason reason = event->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
            reason != Qt::ShortcutFocusReason) {
            QLineEdit::focusInEvent(event);
            return;
        }
        QFocusEvent unselected(QEvent::FocusIn, Qt::OtherFocusReason);
        QLineEdit::focusInEvent(&unselected);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (hasFocus() && !hasSelectedText()) selectAll();
            },
            Qt::QueuedConnection);
    }
};

// A string list that tells its view what changed, before and after.
class ViewStrings : public TStringList {
public:
    enum Change { Inserting, Deleting, Resetting };
    std::function<void(Change, int)> Before = [](Change, int) {};
    std::function<void(Change, int)> After = [](Change, int) {};
    std::function<void(bool)> Updating = [](bool) {};

    void Insert(int index, const AnsiString& text) override
    {
        CheckIndex(index, Count());
        Before(Inserting, index);
        TStringList::Insert(index, text);
        After(Inserting, index);
    }
    void Delete(int index) override
    {
        CheckIndex(index, Count() - 1);
        Before(Deleting, index);
        TStringList::Delete(index);
        After(Deleting, index);
    }
    void Clear() override { Assign({}); }
    const std::vector<AnsiString>& Lines() const { return items_; }

protected:
    void Assign(std::vector<AnsiString> lines) override
    {
        Before(Resetting, -1);
        TStringList::Assign(std::move(lines));
        After(Resetting, -1);
    }
    void SetUpdateState(bool updating) override { Updating(updating); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Buttons, labels and group boxes

TButton::TButton(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QPushButton(ParentWidget(owner, layout)))
{
    auto* button = static_cast<QPushButton*>(widget_);
    button->setAutoDefault(false);
    button->installEventFilter(new EnterPresses(button));
    ShowCaption();
    QObject::connect(button, &QPushButton::clicked, [this] { Fire(OnClick); });
}

TLabel::TLabel(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QLabel(ParentWidget(owner, layout)))
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ShowCaption();
}

void TLabel::ShowCaption() { static_cast<QLabel*>(widget_)->setText(Shown(caption_)); }

void TLabel::SetFont(int pixelHeight, bool bold)
{
    QFont font = widget_->font();
    font.setPixelSize(Scaled(pixelHeight));
    font.setBold(bold);
    widget_->setFont(font);
}

void TLabel::AutoSize()
{
    const QSize size = widget_->sizeHint();
    SetBounds(Left(), Top(), size.width(), std::max(Height(), size.height()));
}

void TLabel::FitCaption()
{
    // The widths were measured in a font that drew these captions narrower than ours does.
    QFont font = widget_->font();
    for (int stretch = 100; stretch >= 75; --stretch) {
        font.setStretch(stretch);
        widget_->setFont(font);
        if (widget_->sizeHint().width() <= Width()) break;
    }
}

TGroupBox::TGroupBox(TForm* owner, const TLayout& layout)
    : TWinControl(owner, layout, new QGroupBox(ParentWidget(owner, layout)))
{
    ShowCaption();
}

void TGroupBox::ShowCaption()
{
    auto* box = static_cast<QGroupBox*>(widget_);
    box->setTitle(Shown(caption_));
    // The caption sits on the frame line, so the frame keeps to the box's own bounds and the
    // controls placed inside it stay clear of it.
    box->setStyleSheet(caption_.empty()
                           ? QStringLiteral("QGroupBox { border: 1px solid palette(mid); "
                                            "border-radius: 2px; margin-top: 0px; }")
                           : QStringLiteral("QGroupBox { border: 1px solid palette(mid); "
                                            "border-radius: 2px; margin-top: %1px; } "
                                            "QGroupBox::title { subcontrol-origin: margin; "
                                            "subcontrol-position: top left; left: %2px; "
                                            "padding: 0px 1px; }")
                                 .arg(Scaled(6))
                                 .arg(Scaled(7)));
}

// ---------------------------------------------------------------------------------------------
// Text fields

AnsiString TTextControl::Text() const
{
    const QByteArray shown = ShownText().toUtf8();
    if (shown == QByteArray::fromStdString(DisplayForm(bytes_))) return bytes_;
    return shown.toStdString();
}

void TTextControl::SetText(const AnsiString& text)
{
    bytes_ = text;
    const QString shown = Shown(text);
    if (ShownText() != shown) ShowText(shown);
}

TEdit::TEdit(TForm* owner, const TLayout& layout)
    : TTextControl(owner, layout, new FieldEdit(ParentWidget(owner, layout)))
{
    widget_->setAccessibleName(Shown(Hint()));
}

QString TEdit::ShownText() const { return static_cast<QLineEdit*>(widget_)->text(); }
void TEdit::ShowText(const QString& text) { static_cast<QLineEdit*>(widget_)->setText(text); }

TComboBox::TComboBox(TForm* owner, const TLayout& layout)
    : TTextControl(owner, layout, new QComboBox(ParentWidget(owner, layout)))
{
    auto* combo = static_cast<QComboBox*>(widget_);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // A pattern is what was typed: the toolkit would complete it to the first item it begins.
    combo->setCompleter(nullptr);
    combo->setMaxVisibleItems(8);
    combo->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    combo->lineEdit()->installEventFilter(new SwallowEnter(combo));
    combo->setAccessibleName(Shown(Hint()));
    combo->lineEdit()->setAccessibleName(Shown(Hint()));

    auto strings = std::make_unique<ViewStrings>();
    strings->After = [combo, s = strings.get()](ViewStrings::Change change, int i) {
        // The field keeps its own text whatever happens to the list.
        const QString text = combo->currentText();
        if (change == ViewStrings::Inserting) combo->insertItem(i, Shown(s->Get(i)));
        if (change == ViewStrings::Deleting) combo->removeItem(i);
        if (change == ViewStrings::Resetting) {
            combo->clear();
            for (const auto& line : s->Lines())
                combo->addItem(Shown(line));
        }
        combo->setEditText(text);
    };
    items_ = std::move(strings);

    QObject::connect(combo, &QComboBox::activated, [this](int index) {
        if (!Enabled()) return;
        Fire(OnClick);
        // The field ends showing the picked item, as the list control writes it once more.
        if (index >= 0 && index < items_->Count()) SetText(items_->Get(index));
    });
}

TComboBox::~TComboBox() = default;

QString TComboBox::ShownText() const { return static_cast<QComboBox*>(widget_)->currentText(); }
void TComboBox::ShowText(const QString& text)
{
    static_cast<QComboBox*>(widget_)->setEditText(text);
}

// ---------------------------------------------------------------------------------------------
// Radio buttons and check boxes

bool TButtonControl::Checked() const { return static_cast<QAbstractButton*>(widget_)->isChecked(); }

void TButtonControl::SetChecked(bool checked)
{
    auto* button = static_cast<QAbstractButton*>(widget_);
    // A radio button may be cleared on its own, as its partner is set right after.
    const bool exclusive = button->autoExclusive();
    if (!checked && exclusive) button->setAutoExclusive(false);
    button->setChecked(checked);
    if (!checked && exclusive) button->setAutoExclusive(true);
}

TRadioButton::TRadioButton(TForm* owner, const TLayout& layout)
    : TButtonControl(owner, layout, new QRadioButton(ParentWidget(owner, layout)))
{
    ShowCaption();
    QObject::connect(static_cast<QRadioButton*>(widget_), &QRadioButton::clicked,
                     [this] { Fire(OnClick); });
}

TCheckBox::TCheckBox(TForm* owner, const TLayout& layout)
    : TButtonControl(owner, layout, new QCheckBox(ParentWidget(owner, layout)))
{
    ShowCaption();
    QObject::connect(static_cast<QCheckBox*>(widget_), &QCheckBox::clicked,
                     [this] { Fire(OnClick); });
}

// ---------------------------------------------------------------------------------------------
// List box

namespace {

// The view's rows are the lines announced to it. While the list is being updated, lines added
// at the end reach the view in batches: a view lays out all its rows again after every
// announcement, so announcing each line would make an append cost more the longer the list.
class LinesModel : public QAbstractListModel {
public:
    explicit LinesModel(const ViewStrings* lines, QObject* parent)
        : QAbstractListModel(parent), lines_(lines)
    {
        batch_.setSingleShot(true);
        batch_.setInterval(250);
        QObject::connect(&batch_, &QTimer::timeout, this, [this] { Announce(); });
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        return Shown(lines_->Lines()[static_cast<std::size_t>(index.row())]);
    }

    void SetBatching(bool on)
    {
        batching_ = on;
        if (!on) Announce();
    }
    // True when an append at index is held back for the next batch.
    bool HoldAppend(int index)
    {
        held_ = batching_ && index == lines_->Count();
        if (held_ && !batch_.isActive()) batch_.start();
        return held_;
    }
    bool TakeHeld() { return std::exchange(held_, false); }
    // Every line added and not yet announced goes to the view; done before any other change.
    void Announce()
    {
        batch_.stop();
        const int count = lines_->Count();
        if (count <= shown_) return;
        const int from = shown_;
        beginInsertRows({}, from, count - 1);
        shown_ = count;
        endInsertRows();
        if (OnAnnounced) OnAnnounced(from, count);
    }
    void Before(ViewStrings::Change change, int i)
    {
        Announce();
        if (change == ViewStrings::Inserting) beginInsertRows({}, i, i);
        if (change == ViewStrings::Deleting) beginRemoveRows({}, i, i);
        if (change == ViewStrings::Resetting) beginResetModel();
    }
    void After(ViewStrings::Change change)
    {
        shown_ = lines_->Count();
        if (change == ViewStrings::Inserting) endInsertRows();
        if (change == ViewStrings::Deleting) endRemoveRows();
        if (change == ViewStrings::Resetting) endResetModel();
    }

    std::function<void(int from, int to)> OnAnnounced;

private:
    const ViewStrings* lines_;
    int shown_ = 0;
    bool batching_ = false;
    bool held_ = false;
    QTimer batch_;
};

// Every row is as wide as the widest line, so the list scrolls sideways to the end of each.
class RowSize : public QStyledItemDelegate {
public:
    RowSize(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {std::max(width_, QStyledItemDelegate::sizeHint(option, index).width()), height_};
    }
    // Measures only a line longer in bytes than any before it: measuring every line would
    // cost more than adding it, and a margin covers lines of wider letters.
    bool Widen(const AnsiString& line, const QFontMetrics& metrics)
    {
        if (line.size() <= longest_) return false;
        longest_ = line.size();
        const int width = metrics.horizontalAdvance(Shown(line)) * 23 / 20 + 8;
        if (width <= width_) return false;
        width_ = width;
        return true;
    }
    void Reset() { width_ = 0, longest_ = 0; }

private:
    int height_;
    int width_ = 0;
    std::size_t longest_ = 0;
};

// A double-click on a line, or Enter on the selected line, which is the keyboard's way to it.
class DoubleClicks : public QObject {
public:
    DoubleClicks(TListBox* list, QObject* parent) : QObject(parent), list_(list) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            if (!IsEnter(static_cast<QKeyEvent*>(event))) return false;
        } else if (event->type() != QEvent::MouseButtonDblClick ||
                   static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            return false;
        }
        // Run after the toolkit has finished with the click, as the handler may open boxes.
        QMetaObject::invokeMethod(
            parent(), [l = list_] { l->DblClick(); }, Qt::QueuedConnection);
        return true;
    }

private:
    TListBox* list_;
};

} // namespace

void DeliverHeldLines()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        for (auto* view : window->findChildren<QListView*>())
            if (auto* lines = dynamic_cast<LinesModel*>(view->model())) lines->Announce();
}

TListBox::TListBox(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QListView(ParentWidget(owner, layout)))
{
    auto* view = static_cast<QListView*>(widget_);
    auto strings = std::make_unique<ViewStrings>();
    auto* model = new LinesModel(strings.get(), view);
    auto* rows = new RowSize(Scaled(13), view);
    // Lines held back for a batch are measured when they reach the view.
    auto widen = [rows, view, s = strings.get()](int from, int to) {
        bool wider = false;
        for (int i = from; i < to; ++i)
            wider = rows->Widen(s->Get(i), view->fontMetrics()) || wider;
        if (wider) view->doItemsLayout();
    };
    strings->Before = [model](ViewStrings::Change change, int i) {
        if (change == ViewStrings::Inserting && model->HoldAppend(i)) return;
        model->Before(change, i);
    };
    strings->After = [model, rows, view, widen, s = strings.get()](ViewStrings::Change change,
                                                                   int i) {
        if (change == ViewStrings::Inserting && model->TakeHeld()) return;
        model->After(change);
        if (change == ViewStrings::Resetting) {
            rows->Reset();
            for (const AnsiString& line : s->Lines())
                rows->Widen(line, view->fontMetrics());
        }
        if (change == ViewStrings::Inserting) widen(i, i + 1);
    };
    strings->Updating = [model](bool updating) { model->SetBatching(updating); };
    model->OnAnnounced = widen;
    items_ = std::move(strings);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setItemDelegate(rows);
    view->setTextElideMode(Qt::ElideNone);
    auto* clicks = new DoubleClicks(this, view);
    view->viewport()->installEventFilter(clicks);
    view->installEventFilter(clicks);
}

TListBox::~TListBox()
{
    // The view goes first, while the lines its model reads still exist.
    delete widget_;
    widget_ = nullptr;
}

int TListBox::ItemIndex() const
{
    auto* view = static_cast<QListView*>(widget_);
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::SetItemIndex(int index)
{
    auto* view = static_cast<QListView*>(widget_);
    static_cast<LinesModel*>(view->model())->Announce();
    if (index < 0 || index >= items_->Count()) {
        view->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex row = view->model()->index(index, 0);
    view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    view->scrollTo(row);
}

void TListBox::DblClick()
{
    if (Enabled()) Fire(OnDblClick);
}

// ---------------------------------------------------------------------------------------------
// Memo

namespace {

// Where a piece of at most ShownLineLength units that starts at from ends: after the last
// break between words in its end, else between two characters.
qsizetype PieceEnd(const QString& line, qsizetype from)
{
    const qsizetype end = from + TMemo::ShownLineLength;
    if (end >= line.size()) return line.size();
    // The boundaries are looked for in a short stretch only: the whole line would cost as
    // much as the layout that this avoids.
    constexpr qsizetype kLook = 64;
    const qsizetype start = std::max(from, end - kLook);
    const qsizetype stretch = std::min(line.size(), end + kLook) - start;
    for (auto type : {QTextBoundaryFinder::Line, QTextBoundaryFinder::Grapheme}) {
        QTextBoundaryFinder finder(type, line.constData() + start, stretch);
        finder.setPosition(end - start);
        const qsizetype at = finder.isAtBoundary() ? end - start : finder.toPreviousBoundary();
        if (at > 0) return start + at;
    }
    return line[end].isLowSurrogate() ? end - 1 : end;
}

void AppendShown(QString& text, const QString& line)
{
    qsizetype from = 0;
    while (line.size() - from > TMemo::ShownLineLength) {
        const qsizetype end = PieceEnd(line, from);
        text.append(QStringView(line).mid(from, end - from));
        text += QLatin1Char('\n');
        from = end;
    }
    text.append(QStringView(line).mid(from));
}

} // namespace

TMemo::TMemo(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QPlainTextEdit(ParentWidget(owner, layout)))
{
    auto* edit = static_cast<QPlainTextEdit*>(widget_);
    edit->setReadOnly(true);
    // A caret that the arrow keys move, which a screen reader reads the text by.
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setAccessibleName(Shown(Hint()));
    auto strings = std::make_unique<ViewStrings>();
    auto show = [edit, s = strings.get()] {
        QString text;
        for (std::size_t i = 0; i < s->Lines().size(); ++i) {
            if (i) text += QLatin1Char('\n');
            // The toolkit lays out a line in time that grows with the square of its length.
            AppendShown(text, ShownTextForm(s->Lines()[i]));
        }
        if (edit->toPlainText() != text) edit->setPlainText(text);
    };
    strings->After = [show](ViewStrings::Change, int) { show(); };
    lines_ = std::move(strings);
}

TMemo::~TMemo() = default;

bool TMemo::LoadFromFile(const AnsiString& fileName, std::size_t maxBytes)
{
    return lines_->LoadFromFile(fileName, maxBytes);
}
