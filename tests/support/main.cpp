// Test programs share the application object that the platform creates for the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include "application.h"
#include "fixture.h"

namespace {
// The offscreen platform tells of every window feature it lacks.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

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
    // Temporary files, fixtures and the toolkit's run-time folder in the build's own folder,
    // which only this user may change: whoever could would choose what the tests remove and
    // chmod. Others may pass through it, for the checks that run as another user. A test of
    // that check names another folder.
    const char* const other = std::getenv("SCOURLY_TEST_OWN_FOLDER");
    const std::string own = other ? other : SCOURLY_TEST_TMPDIR;
    if (const std::string problem = OwnFolderProblem(own, 0711); !problem.empty()) {
        std::fprintf(stderr, "scourly tests: %s\n", problem.c_str());
        return 1;
    }
    const std::string runtime = own + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    setenv("TMPDIR", own.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A settings folder of this process's own: no test reads or writes the user's, nor another
    // test's (ctest runs the cases side by side).
    std::string config = own + "/config-XXXXXX";
    if (!::mkdtemp(config.data())) {
        perror("mkdtemp");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    qInstallMessageHandler(QuietHandler);
    argcKept = argc;
    argvKept = argv;
    const int code = PlatformMain(argc, argv, RunTests);
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return code;
}
