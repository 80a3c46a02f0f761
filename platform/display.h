// The display form of byte strings that the program did not write: names, labels, paths.
#pragma once

#include "sysutils.h"

// The display form of a byte string, as UTF-8: invalid bytes become U+FFFD, C0 controls their
// visible pictures (U+2400 block), and every character that would hide or reorder text (C1
// controls, bidirectional controls, invisible format characters; the joiners where they join
// nothing) U+FFFD. One character shown for each character or invalid byte read.
AnsiString DisplayForm(const AnsiString& bytes);
