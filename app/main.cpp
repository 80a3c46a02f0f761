#include "about.h"
#include "application.h"
#include "liste.h"
#include "runstate.h"
#include "scourly.h"

#include "icons/scourly.xpm"

namespace {
int Program()
{
    Application->Initialize();
    Application->SetIcon(scourly_xpm);
    Application->SetTitle(TitleIdle);
    Application->CreateForm(Form1);
    Application->CreateForm(AboutForm);
    Application->CreateForm(ListForm);
    Application->Run();
    return 0;
}
} // namespace

int main(int argc, char** argv) { return PlatformMain(argc, argv, Program); }
