// Test programs share the application object that the platform creates for the program.
#include <cstdlib>

#include <gtest/gtest.h>

#include "application.h"

namespace {
int argcKept;
char** argvKept;
int RunTests()
{
    ::testing::InitGoogleTest(&argcKept, argvKept);
    return RUN_ALL_TESTS();
}
} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    argcKept = argc;
    argvKept = argv;
    return PlatformMain(argc, argv, RunTests);
}
