// Measures search runs through the program's own windows against find on the same trees.
//
//   walkbench make reference|wide|memory|million DIR   builds a tree in the empty directory DIR
//   walkbench make node_modules|photos|docs|cache|clones|hundredk|deep1k|deep10k DIR
//   walkbench measure --label NAME [--judged] [--xdotool] --reference DIR --wide DIR
//             --memory DIR --million DIR       runs everything and prints one line per figure;
//             [--scratch DIR]                  the All runs delete files made in --scratch
//   walkbench access --label NAME [--judged] --reference DIR --baseline MS
//                                              the reference run again, to be started with
//                                              accessibility on and a client listening; MS
//                                              is the run with accessibility off; with MS 0
//                                              and accessibility off it measures that run
//   walkbench shapes --label NAME [--judged] --trees DIR [--only TREE,...] [--budget S]
//                                              the trees of real shapes in DIR (each in a
//                                              folder of its name, /usr beside them): find,
//                                              both floors and the program on each, runs
//                                              stopped after S seconds (20), and a table
//
// Beside find, every tree is walked by a floor walker: the walk's own rule (the parent listed
// again after each return, the same listing order, the same sets) written plainly, without
// a window.
//
// Entry passes and listings are not exported by the engine, so they come from a model of the
// walk over the same tree (the walk's own rule, on a listing sorted the way the platform sorts
// it), and are checked against what the run asked of its window: one ProcessMessages per pass,
// one more read of the show-files flag per descent.
//
// trees.cpp and realtrees.cpp make the trees, model.cpp models the walk, floor.cpp is the
// floor walker and onelisting.cpp the one-listing floor, reads.cpp counts the program's
// directory reads, runs.cpp makes the program's runs, press.cpp and stops.cpp press Escape,
// memory.cpp reads the benchmark's own memory, figures.cpp and shapes.cpp measure, report.cpp
// and table.cpp print.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "application.h"
#include "drives.h"
#include "figures.h"
#include "realtrees.h"
#include "report.h"
#include "runs.h"
#include "shapes.h"
#include "startup.h"
#include "trees.h"

using namespace bench;

namespace {

// The offscreen platform tells of every window feature it lacks.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

enum class Mode { Measure, Access, Shapes };
Mode Chosen = Mode::Measure;

int Program()
{
    std::vector<TDrive> drives;
    if (Chosen == Mode::Shapes) {
        for (const auto& [shape, dir] : SelectedShapes(Opt.trees, Opt.only, false))
            drives.push_back({shape->drive, dir, ""});
    } else {
        drives = {{'r', Opt.reference, ""},
                  {'w', Opt.wide, ""},
                  {'m', Opt.memory, ""},
                  {'n', Opt.million, ""}};
    }
    if (!Opt.scratch.empty()) drives.push_back({'d', Opt.scratch + "/doomed", ""});
    SetDrives(drives);
    Application->Initialize();
    CreateWindows(Counting);
    Answerer answerer;
    Boxes = &answerer;
    int code = 1;
    // Runs from inside the event loop, as a click on Start does.
    QTimer::singleShot(0, [&code] {
        code = Chosen == Mode::Access   ? MeasureAccess()
               : Chosen == Mode::Shapes ? MeasureShapes()
                                        : Measure();
        Application->Terminate();
    });
    Application->Run();
    Boxes = nullptr;
    return code;
}

int Usage()
{
    std::fprintf(stderr, "usage: walkbench make reference|wide|memory|million|node_modules|photos"
                         "|docs|cache|clones|tenk|hundredk|deep1k|deep10k DIR\n"
                         "       walkbench measure --label NAME [--judged] [--xdotool] "
                         "--reference DIR --wide DIR --memory DIR --million DIR "
                         "[--scratch DIR]\n"
                         "       walkbench access --label NAME [--judged] --reference DIR "
                         "--baseline MS\n"
                         "       walkbench shapes --label NAME [--judged] --trees DIR "
                         "[--only TREE,...] [--budget S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        const std::string kind = argv[2], dir = argv[3];
        int files = 0;
        if (kind == "reference")
            MakeReference(dir);
        else if (kind == "wide")
            MakeWide(dir);
        else if (kind == "memory")
            MakeLevels(dir, 5, 0, files);
        else if (kind == "million")
            MakeLevelsQuickly(dir, 5, 10);
        else if (!MakeRealTree(kind, dir))
            return Usage();
        return 0;
    }
    if (argc < 2) return Usage();
    if (std::strcmp(argv[1], "access") == 0)
        Chosen = Mode::Access;
    else if (std::strcmp(argv[1], "shapes") == 0)
        Chosen = Mode::Shapes;
    else if (std::strcmp(argv[1], "measure") != 0)
        return Usage();
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(Usage());
            return argv[++i];
        };
        if (a == "--label")
            Opt.label = value();
        else if (a == "--judged")
            Opt.judged = true;
        else if (a == "--xdotool")
            Opt.xdotool = true;
        else if (a == "--reference")
            Opt.reference = value();
        else if (a == "--wide")
            Opt.wide = value();
        else if (a == "--memory")
            Opt.memory = value();
        else if (a == "--million")
            Opt.million = value();
        else if (a == "--baseline")
            Opt.baselineMs = std::atof(value().c_str());
        else if (a == "--scratch")
            Opt.scratch = value();
        else if (a == "--trees")
            Opt.trees = value();
        else if (a == "--only")
            Opt.only = value();
        else if (a == "--budget")
            Opt.budgetS = std::atof(value().c_str());
        else
            return Usage();
    }
    if (Chosen == Mode::Shapes   ? Opt.trees.empty() || Opt.budgetS <= 0
        : Chosen == Mode::Access ? Opt.reference.empty() || Opt.baselineMs < 0
                                 : Opt.reference.empty() || Opt.wide.empty() ||
                                       Opt.memory.empty() || Opt.million.empty())
        return Usage();
    qInstallMessageHandler(QuietHandler);
    // Only the search program itself runs from argv; Qt sees no benchmark options.
    int qtArgc = 1;
    return PlatformMain(qtArgc, argv, Program);
}
