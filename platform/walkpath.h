// The path of a walk down and up a drive, kept so that a directory deep below the root is
// opened at a cost that does not grow with its depth. Internal to the file routines.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "beneath.h"

namespace platform_detail {
class WalkPath {
public:
    WalkPath() = default;
    WalkPath(const WalkPath&) = delete;
    WalkPath& operator=(const WalkPath&) = delete;
    ~WalkPath();

    // The walk went down into the subdirectory name (program form) of the current directory,
    // or back up from the current one.
    void Down(std::string_view name);
    void Up();
    void Clear();
    // Whether the current directory lies beyond the part of its path that one resolution from
    // the root can take (PATH_MAX): only there is Open needed.
    bool Deep() const { return !levels_.empty() && levels_.back().stretch > 0; }
    // Opens the current directory for reading, beneath root, exactly as a resolution of its
    // whole path from root would: no link followed, no mount crossed. watched: changes on this
    // file system are all seen by the kernel's notifications (a local one).
    int Open(int root, bool watched, Fd& dir);

    // Directories the walk resolved from the root, one component at a time, since it began.
    std::uint64_t FullResolutions = 0;

private:
    struct Level {
        std::size_t end = 0;     // the host path's length up to and with this name
        std::size_t start = 0;   // where the name begins in the host path
        std::size_t stretch = 0; // which PATH_MAX-long stretch of the path holds the name
        std::size_t length = 0;  // the stretch's length up to and with this name
        std::size_t first = 0;   // the level of the stretch's first name
        int watch = -1;          // the notification watch on the directory, below the first stretch
    };
    bool Quiet();
    void Distrust();
    int Rebuild(int root, bool watch, Fd& dir);
    int OpenStretch(int from, std::size_t stretch, std::size_t level, int mode, Fd& out) const;
    int Watch(Level& level, int fd);

    std::string host_; // "name/name/..." from the root, in host form
    std::vector<Level> levels_;
    std::vector<std::size_t> stretchEnd_; // the last level of each stretch that a later follows
    // anchors_[k]: the directory that ends stretch k, from which stretch k + 1 is opened.
    std::vector<int> anchors_;
    void DropAnchors(std::size_t keep);
    bool trusted_ = false;
    int notify_ = -1;
    int mounts_ = -1;
    std::vector<int> live_; // watches of the levels, for telling their events from stale ones
};
} // namespace platform_detail
