#include "fixture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
void Check(int rc, const std::string& what)
{
    if (rc != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}
} // namespace

FixtureTree::FixtureTree(char letter)
{
    std::string tmpl = (fs::temp_directory_path() / "scourly-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    if (letter) SetDrives({{letter, root_, ""}});
}

FixtureTree::~FixtureTree()
{
    ResetDrives();
    // Give back write and search permission everywhere, so the tree can be removed.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    chmod(root_.c_str(), 0700);
    fs::remove_all(root_, ec);
}

void FixtureTree::File(const std::string& rel, const std::string& content)
{
    fs::create_directories(fs::path(Host(rel)).parent_path());
    std::ofstream out(Host(rel), std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + rel);
}

void FixtureTree::Dir(const std::string& rel) { fs::create_directories(Host(rel)); }

void FixtureTree::Link(const std::string& rel, const std::string& target)
{
    fs::create_directories(fs::path(Host(rel)).parent_path());
    Check(symlink(target.c_str(), Host(rel).c_str()), "symlink " + rel);
}

void FixtureTree::Chmod(const std::string& rel, unsigned mode)
{
    Check(chmod(Host(rel).c_str(), mode), "chmod " + rel);
}

bool FixtureTree::Exists(const std::string& rel) const
{
    struct stat st;
    return lstat(Host(rel).c_str(), &st) == 0;
}
