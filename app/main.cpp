#include "application.h"
#include "startup.h"

#include "icons/scourly.xpm"

namespace {
int Program()
{
    Application->Initialize();
    Application->SetIcon(scourly_xpm);
    CreateWindows();
    Application->Run();
    return 0;
}
} // namespace

int main(int argc, char** argv) { return PlatformMain(argc, argv, Program); }
