#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>

#include "application.h"
#include "drives.h"
#include "qtbridge.h"

namespace {

const char* const kFormProperty = "scourlyForm";

QWidget* ParentWidget(TForm* owner, const TLayout& layout)
{
    return layout.Parent ? layout.Parent->Widget() : owner->Widget();
}

// Routes the toolkit's window events of one window to its TForm.
class FormEvents : public QObject {
public:
    explicit FormEvents(TForm* form) : QObject(form->Widget()), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
            if (static_cast<QWindow*>(watched)->isExposed()) form_->Exposed();
            break;
        case QEvent::KeyPress:
            if (watched == form_->Widget()) return TypedToForm(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::Close:
            if (watched == form_->Widget()) {
                event->ignore();
                form_->CloseRequested();
                return true;
            }
            break;
        default: break;
        }
        return false;
    }

private:
    bool TypedToForm(QKeyEvent* event)
    {
        // Without key preview the window sees only what is typed to itself, not what a
        // control let pass on to its parent.
        QWidget* focus = QApplication::focusWidget();
        if (!form_->KeyPreview && focus && focus != form_->Widget()) return false;
        char key = 0;
        switch (event->key()) {
        case Qt::Key_Escape: key = 27; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key = 13; break;
        case Qt::Key_Backspace: key = 8; break;
        case Qt::Key_Tab: return false;
        default: {
            const QByteArray text = event->text().toLatin1();
            if (text.size() != 1) return false;
            key = text[0];
        }
        }
        form_->KeyPressed(key);
        return false;
    }

    TForm* form_;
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

// A string list that tells its view what changed, before and after.
class ViewStrings : public TStringList {
public:
    enum Change { Inserting, Deleting, Resetting };
    std::function<void(Change, int)> Before = [](Change, int) {};
    std::function<void(Change, int)> After = [](Change, int) {};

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
};

} // namespace

TForm* FormOf(QWidget* widget)
{
    if (!widget) return nullptr;
    return static_cast<TForm*>(widget->window()->property(kFormProperty).value<void*>());
}

void ApplyWindowFont(QWidget* widget)
{
    QFont font;
    font.setFamilies({"Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"});
    font.setPixelSize(11);
    widget->setFont(font);
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TForm* owner, const TLayout& layout, QWidget* widget)
    : widget_(widget), caption_(layout.Caption), owner_(owner),
      parent_(owner ? (layout.Parent ? layout.Parent : owner) : nullptr), left_(layout.Left),
      top_(layout.Top), width_(layout.Width), height_(layout.Height), hint_(layout.Hint),
      tabOrder_(layout.TabOrder)
{
    Name = layout.Name;
    if (parent_) parent_->controls_.push_back(this);
    widget_->setAccessibleDescription(QString::fromUtf8(Name.c_str()));
    // A right click opens the window's own menu, over every control alike.
    widget_->setContextMenuPolicy(Qt::NoContextMenu);
    if (!hint_.empty()) widget_->setToolTip(Shown(hint_));
    if (owner) {
        if (layout.Align == alClient && parent_) {
            left_ = top_ = 0;
            width_ = parent_->Width();
            height_ = parent_->Height();
        }
        widget_->setGeometry(left_, top_, width_, height_);
        widget_->setFocusPolicy(tabOrder_ >= 0 ? widget_->focusPolicy() : Qt::NoFocus);
        widget_->show();
    }
}

TControl::~TControl()
{
    if (parent_) std::erase(parent_->controls_, this);
    delete widget_;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    widget_->setGeometry(left, top, width, height);
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled && owner_ && owner_ != this) {
        // The window itself takes the focus from a control that loses it, so that keys such
        // as Escape reach the window.
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == widget_ || widget_->isAncestorOf(focus)))
            owner_->Widget()->setFocus(Qt::OtherFocusReason);
    }
    widget_->setEnabled(enabled);
}

void TControl::SetVisible(bool visible)
{
    visible_ = visible;
    widget_->setVisible(visible);
}

void TControl::SetCaption(const AnsiString& caption)
{
    caption_ = caption;
    ShowCaption();
}

void TControl::ShowCaption()
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget_)) button->setText(Shown(caption_));
}

void TControl::Click()
{
    if (enabled_) Fire(OnClick);
}

void TControl::Fire(const TNotifyEvent& handler)
{
    if (handler) Application->Dispatch([&] { handler(this); });
}

void TControl::Update()
{
    QCoreApplication::sendPostedEvents(widget_->window(), QEvent::UpdateRequest);
}

void TControl::BringToFront() { widget_->raise(); }

// ---------------------------------------------------------------------------------------------
// Simple controls

TButton::TButton(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QPushButton(ParentWidget(owner, layout)))
{
    auto* button = static_cast<QPushButton*>(widget_);
    button->setAutoDefault(false);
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
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    widget_->setFont(font);
}

void TLabel::AutoSize()
{
    const QSize size = widget_->sizeHint();
    SetBounds(Left(), Top(), size.width(), std::max(Height(), size.height()));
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
                                            "border-radius: 2px; margin-top: 6px; } "
                                            "QGroupBox::title { subcontrol-origin: margin; "
                                            "subcontrol-position: top left; left: 7px; "
                                            "padding: 0px 1px; }"));
}

TPanel::TPanel(TForm* owner, const TLayout& layout)
    : TWinControl(owner, layout, new QFrame(ParentWidget(owner, layout)))
{
    auto* frame = static_cast<QFrame*>(widget_);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
}

TBevel::TBevel(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QFrame(ParentWidget(owner, layout)))
{
    auto* frame = static_cast<QFrame*>(widget_);
    frame->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    frame->setGeometry(Left(), Top(), Width(), 2);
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
    : TTextControl(owner, layout, new QLineEdit(ParentWidget(owner, layout)))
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
    combo->setMaxVisibleItems(8);
    combo->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    combo->lineEdit()->installEventFilter(new SwallowEnter(combo));
    combo->setAccessibleName(Shown(Hint()));
    combo->lineEdit()->setAccessibleName(Shown(Hint()));
    combo->lineEdit()->setAccessibleDescription(QString::fromUtf8(Name.c_str()));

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
// Drive list

TDriveComboBox::TDriveComboBox(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QComboBox(ParentWidget(owner, layout)))
{
    auto* combo = static_cast<QComboBox*>(widget_);
    combo->setAccessibleName(Shown(Hint()));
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
// Status fields

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::milliseconds(16);
} // namespace

struct TStatusBar::Painter {
    QTimer timer;
    Clock::time_point last{};
};

TStatusBar::TStatusBar(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QLabel(ParentWidget(owner, layout))),
      painter_(std::make_unique<Painter>())
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setIndent(2);
    label->setAutoFillBackground(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    painter_->timer.setSingleShot(true);
    QObject::connect(&painter_->timer, &QTimer::timeout, [this] { Paint(); });
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetTextBuf(const AnsiString& text)
{
    if (text == text_) return;
    text_ = text;
    dirty_ = true;
    if (!painter_->timer.isActive()) {
        const auto wait = kFrame - (Clock::now() - painter_->last);
        painter_->timer.start(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    }
}

void TStatusBar::Update()
{
    if (dirty_ && Clock::now() - painter_->last >= kFrame) Paint();
}

void TStatusBar::Paint()
{
    painter_->timer.stop();
    dirty_ = false;
    painter_->last = Clock::now();
    auto* label = static_cast<QLabel*>(widget_);
    label->setText(Shown(text_));
    if (label->isVisible()) label->repaint();
}

// ---------------------------------------------------------------------------------------------
// List box

namespace {

class LinesModel : public QAbstractListModel {
public:
    explicit LinesModel(const ViewStrings* lines, QObject* parent)
        : QAbstractListModel(parent), lines_(lines)
    {
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : lines_->Count();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        return Shown(lines_->Lines()[static_cast<std::size_t>(index.row())]);
    }
    using QAbstractListModel::beginInsertRows;
    using QAbstractListModel::beginRemoveRows;
    using QAbstractListModel::beginResetModel;
    using QAbstractListModel::endInsertRows;
    using QAbstractListModel::endRemoveRows;
    using QAbstractListModel::endResetModel;

private:
    const ViewStrings* lines_;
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

class DoubleClicks : public QObject {
public:
    DoubleClicks(TListBox* list, QObject* parent) : QObject(parent), list_(list) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        // Run after the toolkit has finished with the click, as the handler may open boxes.
        QMetaObject::invokeMethod(
            parent(), [l = list_] { l->DblClick(); }, Qt::QueuedConnection);
        return true;
    }

private:
    TListBox* list_;
};

} // namespace

TListBox::TListBox(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QListView(ParentWidget(owner, layout)))
{
    auto* view = static_cast<QListView*>(widget_);
    auto strings = std::make_unique<ViewStrings>();
    auto* model = new LinesModel(strings.get(), view);
    strings->Before = [model](ViewStrings::Change change, int i) {
        if (change == ViewStrings::Inserting) model->beginInsertRows({}, i, i);
        if (change == ViewStrings::Deleting) model->beginRemoveRows({}, i, i);
        if (change == ViewStrings::Resetting) model->beginResetModel();
    };
    auto* rows = new RowSize(13, view);
    strings->After = [model, rows, view, s = strings.get()](ViewStrings::Change change, int i) {
        if (change == ViewStrings::Inserting) model->endInsertRows();
        if (change == ViewStrings::Deleting) model->endRemoveRows();
        if (change == ViewStrings::Resetting) {
            rows->Reset();
            for (const AnsiString& line : s->Lines())
                rows->Widen(line, view->fontMetrics());
            model->endResetModel();
        }
        if (change == ViewStrings::Inserting && rows->Widen(s->Get(i), view->fontMetrics()))
            view->doItemsLayout();
    };
    items_ = std::move(strings);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setItemDelegate(rows);
    view->setTextElideMode(Qt::ElideNone);
    view->viewport()->installEventFilter(new DoubleClicks(this, view));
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

TMemo::TMemo(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QPlainTextEdit(ParentWidget(owner, layout)))
{
    auto* edit = static_cast<QPlainTextEdit*>(widget_);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setAccessibleName(Shown(Hint()));
    auto strings = std::make_unique<ViewStrings>();
    auto show = [edit, s = strings.get()] {
        QString text;
        for (std::size_t i = 0; i < s->Lines().size(); ++i) {
            if (i) text += QLatin1Char('\n');
            text += Shown(s->Lines()[i]);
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

// ---------------------------------------------------------------------------------------------
// Image

TImage::TImage(TForm* owner, const TLayout& layout)
    : TControl(owner, layout, new QLabel(ParentWidget(owner, layout)))
{
}

void TImage::SetPicture(TXpm xpm)
{
    const QPixmap pixmap(xpm);
    static_cast<QLabel*>(widget_)->setPixmap(pixmap);
    SetBounds(Left(), Top(), pixmap.width(), pixmap.height());
}

// ---------------------------------------------------------------------------------------------
// Popup menu

TMenuItem::TMenuItem(TPopupMenu* menu, const char* name, const AnsiString& caption, int shortCut)
    : caption_(caption), action_(new QAction(menu->Menu()))
{
    Name = name;
    if (caption == "-") {
        action_->setSeparator(true);
    } else {
        action_->setText(Shown(caption));
        if (shortCut >= 112 && shortCut <= 123) {
            action_->setShortcut(QKeySequence(Qt::Key_F1 + (shortCut - 112)));
            action_->setShortcutContext(Qt::WindowShortcut);
            // Shortcuts work while the menu is closed, from anywhere in the window.
            menu->owner_->Widget()->addAction(action_);
        }
    }
    menu->Menu()->addAction(action_);
    menu->items_.push_back(this);
    QObject::connect(action_, &QAction::triggered, [this] {
        // The check mark is the program's to set, never the toolkit's.
        action_->setChecked(checked_);
        if (enabled_ && OnClick) Application->Dispatch([this] { OnClick(this); });
    });
}

TMenuItem::~TMenuItem() { delete action_; }

void TMenuItem::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    action_->setEnabled(enabled);
}

void TMenuItem::SetChecked(bool checked)
{
    checked_ = checked;
    action_->setCheckable(checked);
    action_->setChecked(checked);
}

void TMenuItem::Click()
{
    if (enabled_ && OnClick) OnClick(this);
}

TPopupMenu::TPopupMenu(TForm* owner, const char* name) : owner_(owner), menu_(new QMenu)
{
    Name = name;
    ApplyWindowFont(menu_);
    menu_->setAccessibleDescription(QString::fromUtf8(name));
}

// Its items were created after it and are destroyed before it.
TPopupMenu::~TPopupMenu() { delete menu_; }

void TPopupMenu::Popup(int x, int y)
{
    if (OnPopup) OnPopup(this);
    QPoint at(x, y);
    if (Alignment == paCenter) at.rx() -= menu_->sizeHint().width() / 2;
    if (Alignment == paRight) at.rx() -= menu_->sizeHint().width();
    menu_->popup(at);
}

// ---------------------------------------------------------------------------------------------
// Open-file dialog

TOpenDialog::TOpenDialog(TForm* owner, const char* name) : owner_(owner) { Name = name; }

bool TOpenDialog::Execute()
{
    if (Application->Terminated()) return false;
    QFileDialog dialog(owner_->Widget(), Shown(Title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(Shown(DefaultExt));
    QStringList filters;
    const QStringList parts = Shown(Filter).split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    dialog.setNameFilters(filters);
    if (FilterIndex >= 0 && FilterIndex < filters.size())
        dialog.selectNameFilter(filters[FilterIndex > 0 ? FilterIndex - 1 : 0]);
    if (!FileName.empty()) dialog.selectFile(QFile::decodeName(FileName.c_str()));
    QCheckBox* readOnly = nullptr;
    if (Options & ofReadOnly) {
        readOnly = new QCheckBox(QStringLiteral("Open as &read-only"), &dialog);
        readOnly->setChecked(true);
        readOnly->setAccessibleDescription(QStringLiteral("ReadOnlyCheckBox"));
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(readOnly, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(const char* name) : TWinControl(nullptr, TLayout{.Name = name}, new QWidget)
{
    widget_->setProperty(kFormProperty, QVariant::fromValue<void*>(this));
    // Only the program gives the window itself the focus, never Tab.
    widget_->setFocusPolicy(Qt::NoFocus);
    widget_->setContextMenuPolicy(Qt::NoContextMenu);
    ApplyWindowFont(widget_);
    SetBorder(bsSizeable, biSystemMenu | biMinimize | biMaximize);
    auto* events = new FormEvents(this);
    widget_->installEventFilter(events);
    events_ = events;
    WatchWindow();
}

void TForm::WatchWindow()
{
    // Changing the window's flags makes a new native window, which must be watched again.
    widget_->winId();
    widget_->windowHandle()->installEventFilter(events_);
}

TForm::~TForm()
{
    // Controls go in the reverse order of their creation, children before their parents.
    while (!owned_.empty())
        owned_.pop_back();
}

void TForm::SetClientSize(int width, int height)
{
    SetBounds(Left(), Top(), width, height);
    widget_->setFixedSize(width, height);
}

void TForm::SetBorder(TBorderStyle style, int borderIcons)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (borderIcons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons & biMaximize) && style == bsSizeable) flags |= Qt::WindowMaximizeButtonHint;
    const bool visible = widget_->isVisible();
    widget_->setWindowFlags(flags);
    if (style != bsSizeable && Width() > 0) widget_->setFixedSize(Width(), Height());
    if (events_) WatchWindow();
    if (visible) widget_->show();
}

void TForm::SetIcon(TXpm xpm) { widget_->setWindowIcon(QIcon(QPixmap(xpm))); }

void TForm::ShowCaption() { widget_->setWindowTitle(Shown(caption_)); }

void TForm::Show()
{
    if (!widget_->isVisible()) {
        if (Position == poScreenCenter) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                widget_->move(area.center() - QPoint(Width() / 2, Height() / 2));
            }
        }
        Fire(OnShow);
        widget_->show();
    } else {
        // Already on the screen: coming to the front shows the newest state.
        Exposed();
    }
    widget_->raise();
    widget_->activateWindow();
}

void TForm::Close()
{
    if (Application->MainForm() == this)
        Application->Terminate();
    else
        widget_->hide();
}

void TForm::CloseRequested() { Close(); }

void TForm::Paint()
{
    if (OnPaint) OnPaint(this);
}

void TForm::Update() { QCoreApplication::sendPostedEvents(widget_, QEvent::UpdateRequest); }

void TForm::DoCreate()
{
    ShowCaption();
    if (OnCreate) OnCreate(this);
}

void TForm::KeyPressed(char key)
{
    if (OnKeyPress) Application->Dispatch([&] { OnKeyPress(this, key); });
}

void TForm::Exposed()
{
    if (paintPending_) return;
    paintPending_ = true;
    // After the toolkit has painted, as a handler may paint too.
    QMetaObject::invokeMethod(
        widget_,
        [this] {
            paintPending_ = false;
            if (widget_->isVisible()) Fire(OnPaint);
        },
        Qt::QueuedConnection);
}

namespace {
void CollectTabOrder(const TWinControl* container, std::vector<QWidget*>& chain)
{
    std::vector<TControl*> controls;
    for (TControl* c : container->Controls())
        if (c->TabOrder() >= 0) controls.push_back(c);
    std::stable_sort(controls.begin(), controls.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* c : controls) {
        if (auto* inner = dynamic_cast<TWinControl*>(c); inner && !inner->Controls().empty())
            CollectTabOrder(inner, chain);
        else if (!dynamic_cast<TWinControl*>(c))
            chain.push_back(c->Widget());
    }
}
} // namespace

void TForm::ApplyTabOrder()
{
    std::vector<QWidget*> chain;
    CollectTabOrder(this, chain);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
