// Test programs share the application object that the platform creates for the program.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include "application.h"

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
    // Temporary files, fixtures and the toolkit's run-time folder under the build tree.
    const std::string own = SCOURLY_TEST_TMPDIR;
    const std::string runtime = own + "/runtime";
    ::mkdir(own.c_str(), 0755);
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
