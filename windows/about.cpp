#include "about.h"

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm() : TForm("AboutForm") {}
