// Modal message boxes, questions and the open-file dialog.
#include "dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
// anywhere, so that every character of a file name stays on the screen.
class MessageText : public QLabel {
public:
    explicit MessageText(const QString& text)
    {
        // Marked before it has a text, which assistive technology may ask about at once.
        setProperty(kBoxTextProperty, true);
        setTextFormat(Qt::PlainText);
        setText(text);
        int widest = 480;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            widest = std::min(widest, screen->availableGeometry().width() - 160);
        const int natural = fontMetrics().horizontalAdvance(text) + 2;
        const int width = std::max(40, std::min(natural, widest));
        setFixedSize(width, Layout(nullptr, width));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        Layout(&painter, width());
    }

private:
    // The height of the text at the width; with a painter, draws it too.
    int Layout(QPainter* painter, int width) const
    {
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        if (painter) layout.draw(painter, QPointF(0, 0));
        return static_cast<int>(std::ceil(y));
    }
};

class MessageBox : public QDialog {
public:
    MessageBox(const QString& caption, const AnsiString& text, int icon, unsigned bits)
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
        top->setSpacing(12);
        // A plain message (ShowMessage) has no picture.
        if (icon != mtCustom) {
            auto* picture = new QLabel;
            QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
            if (icon == mtConfirmation) pixmap = QStyle::SP_MessageBoxQuestion;
            if (icon == mtWarning) pixmap = QStyle::SP_MessageBoxWarning;
            if (icon == mtError) pixmap = QStyle::SP_MessageBoxCritical;
            picture->setPixmap(style()->standardIcon(pixmap).pixmap(32, 32));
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
            button->setMinimumWidth(75);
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
        layout->setContentsMargins(16, 16, 16, 12);
        layout->setSpacing(16);
        layout->addLayout(top);
        layout->addLayout(row);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // The title bar shows the whole caption.
        layout->addStrut(TitleBarWidth(caption) - 32);

        if (first) {
            first->setDefault(true);
            first->setFocus();
        }
    }

    int Run()
    {
        adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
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
        return QFontMetrics(title).horizontalAdvance(caption) + 4 * 24;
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
    MessageBox box(caption, text, icon, bits);
    const int result = box.Run();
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
            return ShownName(value.toString());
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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return true;
}
