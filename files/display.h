// The display forms of byte strings: of those the program did not write (names, labels,
// paths), and of texts to read.
#pragma once

#include "sysutils.h"

// The display form of a byte string, as UTF-8: invalid bytes become U+FFFD, C0 controls their
// visible pictures (U+2400 block), and every character that would hide or reorder text (C1
// controls, bidirectional controls, invisible format characters; the joiners where they join
// nothing) U+FFFD. One character shown for each character or invalid byte read.
AnsiString DisplayForm(const AnsiString& bytes);
// The form of a text that is read as a text (the about window's readme), where nothing can
// pass for a name: as DisplayForm, but every valid character is drawn as it is, soft hyphens,
// joiners and direction marks included.
AnsiString TextForm(const AnsiString& bytes);
