#pragma once

#include "forms.h"

class TListForm : public TForm {
public:
    TListForm();
};

extern TListForm* ListForm;
