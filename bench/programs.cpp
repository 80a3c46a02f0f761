// find, bfs and xdotool, timed in processes of their own.
#include "programs.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "report.h"

namespace bench {

// Spawns a program with its output thrown away, waits for it and returns its time, or -1. With
// lines, its output is read and only its lines are counted: the benchmark's own memory must
// not grow with what find prints.
double TimeProgram(const std::vector<std::string>& args, long long* lines)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (lines) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) Die("pipe");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const auto start = Clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        Die("spawn " + args[0]);
    }
    if (lines) {
        ::close(pipeFds[1]);
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            *lines += std::count(buffer, buffer + got, '\n');
        ::close(pipeFds[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return Ms(end - start);
}

// find over the same tree: one warm-up run that counts its lines, then the best of a few.
namespace {
std::vector<std::string> FindArgs(const std::string& dir, const char* program = "find")
{
    return {program, dir, "-xdev", "-name", "*.tmp"};
}
} // namespace

FindTime TimeFind(const std::string& dir, int runs)
{
    FindTime result;
    if (TimeProgram(FindArgs(dir), &result.lines) < 0) Die("find failed on " + dir);
    result.best = 1e18;
    for (int i = 0; i < runs; ++i)
        TimeFindAgain(dir, result);
    return result;
}

void TimeFindAgain(const std::string& dir, FindTime& find)
{
    find.best = std::min(find.best, TimeProgram(FindArgs(dir)));
}

FindTime TimeBfs(const std::string& dir, int runs)
{
    FindTime result;
    result.best = -1;
    if (::access("/usr/bin/bfs", X_OK) != 0) return result;
    if (TimeProgram(FindArgs(dir, "bfs"), &result.lines) < 0) Die("bfs failed on " + dir);
    for (int i = 0; i < runs; ++i) {
        const double ms = TimeProgram(FindArgs(dir, "bfs"));
        if (ms >= 0 && (result.best < 0 || ms < result.best)) result.best = ms;
    }
    return result;
}

} // namespace bench
