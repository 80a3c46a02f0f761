// Inside the layer only: the toolkit side of the controls.
#pragma once

#include <QString>

#include "sysutils.h"

class TForm;
class QWidget;

// What a byte string looks like on the screen.
inline QString Shown(const AnsiString& bytes) { return QString::fromUtf8(DisplayForm(bytes)); }

// The window a toolkit widget belongs to, if it is one of ours.
TForm* FormOf(QWidget* widget);
// The font every window uses.
void ApplyWindowFont(QWidget* widget);

// A modal box with the buttons of the set; returns the answer (mrYes ...).
int RunMessageBox(const QString& caption, const AnsiString& text, int icon, unsigned buttonBits);
