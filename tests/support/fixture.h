// A real directory tree under a temporary folder, installed as a drive for the file routines.
#pragma once

#include <string>

#include "drives.h"

class FixtureTree {
public:
    // Makes an empty temporary folder; with a letter, installs it as that drive (the only one).
    explicit FixtureTree(char letter = 't');
    ~FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::string& Root() const { return root_; }
    // Host path of a path relative to the root ("a/b.txt").
    std::string Host(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

    // Each makes the missing parent directories too.
    void File(const std::string& rel, const std::string& content = "");
    void Dir(const std::string& rel);
    void Link(const std::string& rel, const std::string& target);
    void Chmod(const std::string& rel, unsigned mode);
    bool Exists(const std::string& rel) const; // without following a final link

private:
    std::string root_;
};
