// The command line: a folder to search as a drive of its own, --help and --version.
#include "cmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include <QCommandLineParser>
#include <QStringList>

#include "application.h"
#include "drives.h"
#include "guard.h"

namespace {
// Empty until SetDataDir is called; Usage and DataFile then leave out the readme or give an empty
// path.
AnsiString dataDir;

AnsiString Bytes(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return AnsiString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

AnsiString Usage(const TProgramInfo& info)
{
    return "Usage: " + info.Name + " [OPTION]... [FOLDER]\n" + info.Summary +
           "\n\n"
           "Options:\n"
           "  -h, --help     show this help and end\n"
           "  -v, --version  show the version and end\n\n" +
           info.Details +
           (DataDir().empty() ? "" : "The installed readme: " + DataFile("readme.txt") + "\n");
}

// Only Err and the exit code are set, so a refusal prints nothing to standard output.
TCommandLine Refused(const TProgramInfo& info, const AnsiString& why)
{
    TCommandLine line;
    line.ExitCode = 2;
    line.Err = info.Name + ": " + why + "\nTry '" + info.Name + " --help' for more information.\n";
    return line;
}
} // namespace

const AnsiString& DataDir() { return dataDir; }

void SetDataDir(const AnsiString& dir) { dataDir = dir; }

AnsiString DataFile(const AnsiString& name) { return dataDir.empty() ? "" : dataDir + "/" + name; }

TCommandLine ReadCommandLine(int argc, char** argv, const TProgramInfo& info)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("folder"), QString(), QStringLiteral("[FOLDER]"));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) return Refused(info, Bytes(parser.errorText()));

    TCommandLine line;
    if (parser.isSet(help)) {
        line.ExitCode = 0;
        line.Out = Usage(info);
        return line;
    }
    if (parser.isSet(version)) {
        line.ExitCode = 0;
        line.Out = info.Name + " " + info.Version + "\n";
        return line;
    }
    // The parser sees text; the folder is taken from argv, so that its bytes stay exact. With
    // no option taking a value, the arguments after "--" and those not starting with "-" are
    // the positional ones, as for the parser.
    std::vector<AnsiString> folders;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const AnsiString argument = argv[i];
        if (!optionsEnded && argument == "--")
            optionsEnded = true;
        else if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-")
            folders.push_back(argument);
    }
    if (folders.size() != static_cast<std::size_t>(parser.positionalArguments().size()))
        return Refused(info, "cannot read the command line");
    if (folders.size() > 1) return Refused(info, "one folder at most can be searched");
    if (folders.empty()) return line;

    const AnsiString& folder = folders.front();
    const AnsiString absolute = Absolute(folder).empty() ? folder : Absolute(folder);
    // Asked with the deadline: the folder may lie on a file system that no longer answers, or
    // be a link into one, and no window is up yet to show anything.
    const AnsiString mount = BlockingMountOf(absolute);
    AnsiString real;
    const int e = GuardedRealFolder(folder, real);
    if (e == kNoAnswer && !mount.empty()) {
        // Its drive is shown as not answering until it does, and is identified when it is
        // first opened; its path is as it was given, as nothing of it could be resolved.
        line.Folder = absolute;
        line.Err = info.Name + ": " + folder + ": the drive does not answer\n";
        return line;
    }
    if (e == kNoAnswer) return Refused(info, folder + ": the drive does not answer");
    if (e == ENOTDIR) return Refused(info, folder + ": not a folder");
    if (e) return Refused(info, folder + ": " + std::strerror(e));
    line.Folder = real;
    return line;
}

int ProgramMain(int argc, char** argv, const TProgramInfo& info,
                const std::function<int()>& program)
{
    // Found from where the program lies, the installed data agrees with it for every prefix.
    if (!info.DataDir.empty()) {
        // If the link cannot be resolved, the data folder stays unset and the program still
        // starts.
        if (char* exe = realpath("/proc/self/exe", nullptr)) {
            AnsiString folder = exe;
            std::free(exe);
            folder.erase(folder.rfind('/'));
            std::string_view rest = info.DataDir;
            // Each leading "../" removes one folder: from "/usr/bin", "../share/x" becomes "/usr"
            // and "share/x", joined below as "/usr/share/x".
            while (rest.substr(0, 3) == "../" && folder.size() > 1) {
                // Keeps at least the first slash, so "/bin" becomes "/" and not an empty path.
                folder.erase(std::max<std::size_t>(folder.rfind('/'), 1));
                rest.remove_prefix(3);
            }
            SetDataDir(folder + (folder == "/" ? "" : "/") + AnsiString(rest));
        }
    }
    // Must come after SetDataDir, because the help text names the readme in the data folder.
    const TCommandLine line = ReadCommandLine(argc, argv, info);
    std::fputs(line.Out.c_str(), stdout);
    std::fputs(line.Err.c_str(), stderr);
    // Help, version and refusals end here, before a drive is added or the toolkit starts. For a
    // normal start both texts above are empty and print nothing.
    if (line.ExitCode >= 0) return line.ExitCode;
    if (!line.Folder.empty()) {
        // The letter starts as 0, so the message below appears only if AddFolderDrive has filled
        // in a drive that it left out.
        TDrive leftOut{0, "", ""};
        AddFolderDrive(line.Folder, &leftOut);
        if (leftOut.Letter)
            std::fprintf(stderr, "%s: no drive letter is left: %c: %s is not shown, for %s\n",
                         info.Name.c_str(), leftOut.Letter, leftOut.Root.c_str(),
                         line.Folder.c_str());
    }
    // The toolkit gets no argument of the user's: a folder named like one of its options
    // must stay a folder.
    char* toolkitArgv[] = {argv[0], nullptr};
    return PlatformMain(1, toolkitArgv, program);
}
