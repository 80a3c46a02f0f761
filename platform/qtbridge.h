// Inside the layer only: the toolkit side of the controls.
#pragma once

#include <QString>

#include "display.h"

class QRect;
class QWidget;
class TForm;
struct TLayout;

// What a byte string looks like on the screen.
inline QString Shown(const AnsiString& bytes) { return QString::fromUtf8(DisplayForm(bytes)); }
// What a text to read looks like on the screen.
inline QString ShownTextForm(const AnsiString& bytes) { return QString::fromUtf8(TextForm(bytes)); }
// A tooltip that shows text as it is: the toolkit takes a tooltip that looks like markup for
// markup, so the text is given as markup that says it.
inline QString PlainTip(const QString& text)
{
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

// The widget a new control is placed in: its parent's, or its window's.
QWidget* ParentWidget(TForm* owner, const TLayout& layout);

// The window a toolkit widget belongs to, if it is one of ours.
TForm* FormOf(QWidget* widget);
// A box that closed over windows leaves them to be painted, as the window system would.
void InvalidateFormsUnder(const QRect& frame);
// The window a box belongs to, so that the window system places it over that window: the
// active one of ours, else the main window; none before any is shown.
QWidget* BoxParent();
// Lines held back for a list's next batch reach its view now; before any modal box, which
// would otherwise come up over a list that lacks them.
void DeliverHeldLines();
// A length of a stored layout as the windows are scaled (TApplication::Scale).
int Scaled(int pixels);
// The font every window uses.
void ApplyWindowFont(QWidget* widget);

// Names the windows and combo boxes for assistive technology; once, after the toolkit is up.
void InstallAccessibility();
// The control that labels a widget (TControl::SetLabel), if any.
QWidget* LabelOf(QWidget* widget);

// A widget that shows only a part of its text: assistive technology is told the whole of it.
class PartlyShown {
public:
    virtual QString WholeText() const = 0;

protected:
    ~PartlyShown() = default;
};

// Marks the text of a message box, which labels its box for assistive technology.
inline constexpr const char* kBoxTextProperty = "scourlyBoxText";

// A modal box with the buttons of the set; returns the answer (mrYes ...).
int RunMessageBox(const QString& caption, const AnsiString& text, int icon, unsigned buttonBits);
