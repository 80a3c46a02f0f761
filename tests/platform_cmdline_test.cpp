// The command line: a folder to search, --help, --version and what is refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmdline.h"
#include "fixture.h"

namespace {
const TProgramInfo kInfo{"scourly", "1.0", "Finds files.", "The drives are letters.\n"};

// Builds argv as the C runtime hands it to main: the program's path first, a null pointer after
// the last argument. The vector is taken by value because argv points into its strings as writable
// text.
TCommandLine Read(std::vector<std::string> args)
{
    // This insert has to come before the pointers are taken, as it moves the strings.
    args.insert(args.begin(), "/usr/bin/scourly");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The count includes the program's name but not the closing null: for one argument it is 2,
    // with three pointers in argv.
    return ReadCommandLine(static_cast<int>(args.size()), argv.data(), kInfo);
}
} // namespace

TEST(CommandLine, OptionsAndFolders)
{
    FixtureTree t(0);
    t.Dir("project/sub");
    t.File("plain.txt");
    t.Link("linked", "project");
    t.Dir("-dash");
    // Bytes that are no UTF-8 reach the drive table unchanged.
    const std::string odd = "caf\xe9";
    t.Dir(odd);

    struct Case {
        std::vector<std::string> args;
        // -1 stands for no exit: the rows that have it print nothing, and two of them differ only
        // in how the same folder is written.
        int exitCode;
        std::string folder; // the drive root that the program gets
        std::string out;    // text that standard output holds
        std::string err;    // text that standard error holds
    };
    // A trailing slash, a .. and a link resolve to the folder itself: project/sub/.. gives
    // project.
    const Case cases[] = {
        {{}, -1, "", "", ""},
        {{t.Host("project")}, -1, t.Host("project"), "", ""},
        {{t.Host("project/")}, -1, t.Host("project"), "", ""},
        {{t.Host("project/sub/..")}, -1, t.Host("project"), "", ""},
        {{t.Host("linked")}, -1, t.Host("project"), "", ""},
        {{t.Host(odd)}, -1, t.Host(odd), "", ""},
        {{"--", t.Host("-dash")}, -1, t.Host("-dash"), "", ""},
        {{"--version"}, 0, "", "scourly 1.0\n", ""},
        {{"-v"}, 0, "", "scourly 1.0\n", ""},
        {{"--help"}, 0, "", "Usage: scourly [OPTION]... [FOLDER]\n", ""},
        {{"-h"}, 0, "", "The drives are letters.\n", ""},
        {{"--help", t.Host("project")}, 0, "", "--version", ""},
        {{"--frobnicate"}, 2, "", "", "Unknown option 'frobnicate'"},
        {{"-x", t.Host("project")}, 2, "", "", "Unknown option 'x'"},
        {{"--help", "--frobnicate"}, 2, "", "", "'scourly --help'"},
        {{t.Host("missing")}, 2, "", "", t.Host("missing") + ": No such file or directory"},
        {{t.Host("plain.txt")}, 2, "", "", t.Host("plain.txt") + ": not a folder"},
        {{""}, 2, "", "", "No such file or directory"},
        {{t.Host("project"), t.Host("project/sub")}, 2, "", "", "one folder"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " [" + arg + "]";
        SCOPED_TRACE(shown);
        const TCommandLine line = Read(c.args);
        EXPECT_EQ(line.ExitCode, c.exitCode);
        EXPECT_EQ(line.Folder, c.folder);
        // An empty expectation demands an empty stream; other text needs only to occur somewhere
        // in it.
        if (c.out.empty())
            EXPECT_EQ(line.Out, "");
        else
            EXPECT_NE(line.Out.find(c.out), std::string::npos) << line.Out;
        if (c.err.empty()) {
            EXPECT_EQ(line.Err, "");
        } else {
            EXPECT_NE(line.Err.find(c.err), std::string::npos) << line.Err;
            // Searching backwards from position 0 finds the prefix only at the very start.
            EXPECT_EQ(line.Err.rfind("scourly: ", 0), 0u) << line.Err;
            EXPECT_EQ(line.Err.back(), '\n');
        }
    }
}
