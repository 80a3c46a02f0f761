#pragma once

#include "forms.h"

class TAboutForm : public TForm {
public:
    TAboutForm();
};

extern TAboutForm* AboutForm;
