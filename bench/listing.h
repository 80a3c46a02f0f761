// One directory's listing as the platform makes it, read by the floor walkers: getdents64,
// "." and ".." first below the root, the rest in the platform's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class FloorListing {
public:
    struct Entry {
        std::uint64_t key; // the first eight bytes of the order, upper-cased, for a quick compare
        std::uint32_t offset, length;
        bool isDir;
    };

    // Reads the open directory fd to its end through buffer and sorts it; with dots, "." and
    // ".." come first, as the platform lists them below the root. False when a read failed.
    bool Read(int fd, bool dots, char* buffer, std::size_t size);
    void Clear()
    {
        entries.clear();
        names.clear();
    }
    std::string_view Name(const Entry& entry) const
    {
        return {names.data() + entry.offset, entry.length};
    }

    std::vector<Entry> entries;
    std::string names;

private:
    void Add(const char* name, std::size_t length, bool isDir);
};

// Whether the pattern *.tmp takes a name, as the program's patterns do: case aside.
bool IsTmp(std::string_view name);

} // namespace bench
