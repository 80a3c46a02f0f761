#include "scourly.h"

TForm1* Form1 = nullptr;

TForm1::TForm1() : TForm("Form1") {}
