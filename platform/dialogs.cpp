// Modal message boxes, questions and the open-file dialog.
#include "dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QTreeView>
#include <QVBoxLayout>

#include "application.h"
#include "forms.h"
#include "qtbridge.h"

namespace {

struct ButtonKind {
    TMsgDlgBtn button;
    const char* caption;
    int result;
};

// The order in which a box shows its buttons.
constexpr ButtonKind kButtons[] = {
    {mbYes, "&Yes", mrYes},          {mbNo, "&No", mrNo},          {mbOK, "OK", mrOk},
    {mbCancel, "Cancel", mrCancel},  {mbAbort, "&Abort", mrAbort}, {mbRetry, "&Retry", mrRetry},
    {mbIgnore, "&Ignore", mrIgnore}, {mbAll, "&All", mrAll},       {mbHelp, "&Help", mrNone},
};

// The text of a box: at most a readable width, wrapped between words or, in a long path,
// anywhere, so that every character of a file name stays on the screen. It is laid out once,
// in pieces: to end a line the toolkit looks ahead to the next break between words, which in a
// path without spaces is its end, so that one layout of a long path costs the square of its
// length. A paint draws the lines it shows.
class MessageText : public QLabel {
public:
    explicit MessageText(const QString& text)
    {
        // Marked before it has a text, which assistive technology may ask about at once.
        setProperty(kBoxTextProperty, true);
        setTextFormat(Qt::PlainText);
        setText(text);
        int widest = Scaled(480);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            widest = std::min(widest, screen->availableGeometry().width() - 160);
        widest = std::max(40, widest);
        const int height = LayOut(widest);
        int width = widest;
        if (pieces_.size() == 1 && pieces_[0].lines == 1) {
            const qreal natural = pieces_[0].layout->lineAt(0).naturalTextWidth();
            width = std::clamp(static_cast<int>(std::ceil(natural)) + 2, 40, widest);
        }
        setFixedSize(width, height);
    }
    // The toolkit's own measure would lay out the whole text again.
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect shown = event->rect();
        for (const Piece& piece : pieces_) {
            for (int i = 0; i < piece.lines; ++i) {
                const QTextLine line = piece.layout->lineAt(i);
                if (line.y() + line.height() >= shown.top() && line.y() <= shown.bottom())
                    line.draw(&painter, QPointF(0, 0));
            }
        }
    }

private:
    struct Piece {
        std::unique_ptr<QTextLayout> layout;
        int lines; // the ones drawn, from the first
    };

    // Lays out the text at the width and returns its height. Each piece but the last ends at
    // the start of its last line, which the text after the piece may end elsewhere.
    int LayOut(int width)
    {
        constexpr qsizetype kPiece = 1024;
        const QString all = text();
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qsizetype from = 0, length = kPiece;
        qreal y = 0;
        do {
            qsizetype end = std::min(all.size(), from + length);
            if (end < all.size() && all[end].isLowSurrogate()) ++end;
            auto layout = std::make_unique<QTextLayout>(all.mid(from, end - from), font());
            layout->setTextOption(option);
            layout->beginLayout();
            const qreal top = y;
            for (QTextLine line = layout->createLine(); line.isValid();
                 line = layout->createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout->endLayout();
            int lines = layout->lineCount();
            if (end < all.size()) {
                // A line longer than the piece: a longer piece.
                if (lines < 2) {
                    y = top;
                    length *= 2;
                    continue;
                }
                --lines;
                const QTextLine last = layout->lineAt(lines);
                y = last.y();
                end = from + last.textStart();
            }
            from = end;
            pieces_.push_back({std::move(layout), lines});
        } while (from < all.size());
        return static_cast<int>(std::ceil(y));
    }

    std::vector<Piece> pieces_;
};

// What a window manager draws around a box: its title bar and frame.
constexpr int kWindowFrame = 40;

// A text taller than the screen has room for scrolls inside its box, so that the box and its
// buttons stay on the screen. The keys that scroll a text scroll it: no button takes them.
class ScrollingText : public QObject {
public:
    // Puts the text of the box in a scrolling area when the box would not fit in room.
    static void Fit(QDialog* box, QWidget* text, const QRect& room)
    {
        const int over = box->sizeHint().height() + kWindowFrame - room.height();
        if (over <= 0) return;
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setFocusPolicy(Qt::NoFocus);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->viewport()->setAutoFillBackground(false);
        delete box->layout()->replaceWidget(text, area);
        area->setWidget(text);
        const int lines = 3 * text->fontMetrics().height();
        area->setFixedSize(text->width() + area->verticalScrollBar()->sizeHint().width(),
                           std::max(lines, text->height() - over));
        // The area may take a little more room than the text it holds.
        const int still = box->sizeHint().height() + kWindowFrame - room.height();
        if (still > 0) area->setFixedHeight(std::max(lines, area->height() - still));
        box->installEventFilter(new ScrollingText(area));
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        QScrollBar* bar = area_->verticalScrollBar();
        switch (key->key()) {
        case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
        case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
        case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
        case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
        case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); return true;
        case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); return true;
        default: return false;
        }
    }

private:
    explicit ScrollingText(QScrollArea* area) : QObject(area), area_(area) {}
    QScrollArea* area_;
};

class MessageBox : public QDialog {
public:
    MessageBox(const QString& caption, const AnsiString& text, int icon, unsigned bits)
        : QDialog(BoxParent())
    {
        setWindowTitle(caption);
        setModal(true);
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        ApplyWindowFont(this);

        auto* message = new MessageText(Shown(text));
        message->setObjectName(QStringLiteral("Message"));
        // A screen reader reads a box's own labels from three words up only; the description
        // is read whatever its length.
        setAccessibleDescription(message->text());

        auto* top = new QHBoxLayout;
        top->setSpacing(Scaled(12));
        // A plain message (ShowMessage) has no picture.
        if (icon != mtCustom) {
            auto* picture = new QLabel;
            QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
            if (icon == mtConfirmation) pixmap = QStyle::SP_MessageBoxQuestion;
            if (icon == mtWarning) pixmap = QStyle::SP_MessageBoxWarning;
            if (icon == mtError) pixmap = QStyle::SP_MessageBoxCritical;
            picture->setPixmap(style()->standardIcon(pixmap).pixmap(Scaled(32), Scaled(32)));
            picture->setAlignment(Qt::AlignTop);
            top->addWidget(picture);
        }
        top->addWidget(message, 0, Qt::AlignLeft | Qt::AlignVCenter);
        top->addStretch(1);

        auto* row = new QHBoxLayout;
        row->addStretch();
        int escape = mrNone;
        bool hasCancel = false, hasNo = false, hasOk = false;
        QPushButton* first = nullptr;
        for (const ButtonKind& kind : kButtons) {
            if (!(bits & (1u << kind.button))) continue;
            auto* button = new QPushButton(QString::fromLatin1(kind.caption));
            button->setAutoDefault(true);
            button->setMinimumWidth(Scaled(75));
            button->setObjectName(QString::fromLatin1(kind.caption).remove('&'));
            const int result = kind.result;
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
            if (const char* amp = std::strchr(kind.caption, '&'))
                letters_.emplace_back(QChar::fromLatin1(amp[1]).toUpper(), result);
            row->addWidget(button);
            if (!first) first = button;
            hasCancel |= kind.button == mbCancel;
            hasNo |= kind.button == mbNo;
            hasOk |= kind.button == mbOK;
        }
        escape = hasCancel ? mrCancel : hasNo ? mrNo : hasOk ? mrOk : mrCancel;
        escape_ = escape;
        row->addStretch();

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(Scaled(16), Scaled(16), Scaled(16), Scaled(12));
        layout->setSpacing(Scaled(16));
        layout->addLayout(top);
        layout->addLayout(row);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // The title bar shows the whole caption.
        layout->addStrut(TitleBarWidth(caption) - Scaled(32));

        if (first) {
            first->setDefault(true);
            first->setFocus();
        }
    }

    int Run()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen)
            ScrollingText::Fit(this, findChild<QWidget*>(QStringLiteral("Message")),
                               screen->availableGeometry());
        adjustSize();
        if (screen) {
            const QRect room = screen->availableGeometry();
            QPoint at = room.center() - rect().center();
            // The position is the frame's, which stays on the screen with the box.
            at.setY(std::max(room.top(),
                             std::min(at.y(), room.bottom() + 1 - height() - kWindowFrame)));
            move(at);
        }
        return exec();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            done(escape_);
            return;
        }
        // An access letter answers bare as well as with Alt, as the platform's boxes do.
        const auto modifiers =
            event->modifiers() & ~(Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier);
        if (modifiers == Qt::NoModifier && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
            const QChar letter = QChar::fromLatin1(static_cast<char>(event->key()));
            for (const auto& [mnemonic, result] : letters_) {
                if (mnemonic == letter) {
                    done(result);
                    return;
                }
            }
        }
        QDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // The close box answers Cancel, whatever Escape would answer.
        done(mrCancel);
        event->accept();
    }
    void reject() override { done(escape_); }

private:
    // Room for the caption in a title bar's larger bold font, beside the window's icon and
    // three title buttons.
    int TitleBarWidth(const QString& caption) const
    {
        QFont title = font();
        title.setBold(true);
        title.setPixelSize(title.pixelSize() * 3 / 2);
        return QFontMetrics(title).horizontalAdvance(caption) + 4 * Scaled(24);
    }

    int escape_ = mrCancel;
    std::vector<std::pair<QChar, int>> letters_;
};

QString CaptionOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    case mtCustom: break;
    }
    return Shown(Application->Title());
}

} // namespace

int RunMessageBox(const QString& caption, const AnsiString& text, int icon, unsigned bits)
{
    if (Application && Application->Terminated()) return mrCancel;
    QPointer<QWidget> active = QApplication::activeWindow();
    DeliverHeldLines();
    MessageBox box(caption, text, icon, bits);
    const int result = box.Run();
    InvalidateFormsUnder(box.frameGeometry());
    // The box has no owner to give the focus back to; without a window manager nothing would.
    if (active && active->isVisible()) active->activateWindow();
    return Application && Application->Terminated() ? mrCancel : result;
}

int MessageDlg(const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons, int)
{
    unsigned bits = 0;
    for (const ButtonKind& kind : kButtons)
        if (buttons.Contains(kind.button)) bits |= 1u << kind.button;
    return RunMessageBox(CaptionOf(type), text, type, bits);
}

void ShowMessage(const AnsiString& text)
{
    RunMessageBox(Shown(Application->Title()), text, mtCustom, 1u << mbOK);
}

// ---------------------------------------------------------------------------------------------
// Open-file dialog

namespace {

// A toolkit file name as our own windows show its bytes.
QString ShownName(const QString& name) { return Shown(QFile::encodeName(name).toStdString()); }

// The names as our own windows show them. Only what is drawn changes: the dialog takes the
// chosen file's path from the model's path role, and completes typed names from the edit role.
class ShownNames : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        QVariant value = QIdentityProxyModel::data(index, role);
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::ToolTipRole) &&
            value.typeId() == QMetaType::QString)
            return role == Qt::ToolTipRole ? PlainTip(ShownName(value.toString()))
                                           : ShownName(value.toString());
        return value;
    }
};

// The toolkit's own boxes in the dialog (a recent place that is gone) would take a path that
// looks like markup as markup.
class PlainBoxes : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            if (auto* box = qobject_cast<QMessageBox*>(static_cast<QChildEvent*>(event)->child())) {
                QStringList lines = box->text().split(QLatin1Char('\n'));
                for (QString& line : lines)
                    line = ShownName(line);
                box->setTextFormat(Qt::PlainText);
                box->setText(lines.join(QLatin1Char('\n')));
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TOpenDialog::TOpenDialog(TForm* owner, const char* name) : owner_(owner) { Name = name; }

bool TOpenDialog::Execute()
{
    if (Application->Terminated()) return false;
    DeliverHeldLines();
    QFileDialog dialog(owner_->Widget(), Shown(Title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ShownNames(&dialog));
    dialog.installEventFilter(new PlainBoxes(&dialog));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // It picks a file to read: no renaming, deleting or new folders behind the program's back.
    dialog.setOption(QFileDialog::ReadOnly);
    // The toolkit's read-only option leaves its new-folder action working.
    if (auto* newFolder = dialog.findChild<QAction*>(QStringLiteral("qt_new_folder_action")))
        newFolder->setEnabled(false);
    if (auto* button = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton")))
        button->hide();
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
        readOnly->setObjectName(QStringLiteral("ReadOnlyCheckBox"));
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(readOnly, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The detail columns are as wide as what they show; the names take the rest.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    const int answer = dialog.exec();
    InvalidateFormsUnder(dialog.frameGeometry());
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return true;
}
