// Trees of the shapes found on real machines, made by descriptor so that making them is quick.
#pragma once

#include <string>

namespace bench {

// A directory being filled, held open: each entry is made beside it, no path resolved again.
class MadeDir {
public:
    explicit MadeDir(const std::string& path); // an existing directory
    MadeDir(const MadeDir& parent, const std::string& name);
    ~MadeDir();
    MadeDir(const MadeDir&) = delete;
    MadeDir& operator=(const MadeDir&) = delete;

    void File(const std::string& name) const;
    void Link(const std::string& name, const std::string& target) const;
    // Makes the subdirectory name and becomes it.
    void Into(const std::string& name);

private:
    int fd_ = -1;
};

// A chain of levels directories of 255-byte names, a file beside each, a match at the bottom.
void MakeDeep(const std::string& root, int levels);
// node_modules, photos, docs, cache, clones, hundredk, deep1k, deep10k; false for another kind.
bool MakeRealTree(const std::string& kind, const std::string& dir);

} // namespace bench
