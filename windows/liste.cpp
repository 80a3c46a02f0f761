#include "liste.h"

TListForm* ListForm = nullptr;

TListForm::TListForm() : TForm("ListForm") {}
