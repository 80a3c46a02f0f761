// Inside the layer only: the toolkit side of the controls.
#pragma once

#include <QString>

#include "sysutils.h"

class QWidget;
class TForm;
struct TLayout;

// What a byte string looks like on the screen.
inline QString Shown(const AnsiString& bytes) { return QString::fromUtf8(DisplayForm(bytes)); }

// The widget a new control is placed in: its parent's, or its window's.
QWidget* ParentWidget(TForm* owner, const TLayout& layout);

// The window a toolkit widget belongs to, if it is one of ours.
TForm* FormOf(QWidget* widget);
// The font every window uses.
void ApplyWindowFont(QWidget* widget);

// Names the windows and combo boxes for assistive technology; once, after the toolkit is up.
void InstallAccessibility();
// The control that labels a widget (TControl::SetLabel), if any.
QWidget* LabelOf(QWidget* widget);

// Marks the text of a message box, which labels its box for assistive technology.
inline constexpr const char* kBoxTextProperty = "scourlyBoxText";

// A modal box with the buttons of the set; returns the answer (mrYes ...).
int RunMessageBox(const QString& caption, const AnsiString& text, int icon, unsigned buttonBits);
