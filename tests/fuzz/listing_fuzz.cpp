// Fuzzed names on a fixture drive: each is listed once, in the listing's order, by its program
// form; each is deleted through that form, by its exact bytes; files of the same names in a
// folder of the drive and beside the drive stay untouched.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check.h"
#include "display.h"
#include "drive.h"
#include "drives.h"
#include "files.h"

namespace {

FuzzDrive* drive;

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool Create(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return written;
}

std::string Content(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(missing)";
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// The listing's order, as written down for it: upper-cased a to z first, then the bytes.
bool Before(const std::string& a, const std::string& b)
{
    const auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    const std::string ua = upper(a), ub = upper(b);
    const auto bytes = [](const std::string& s) {
        return std::vector<unsigned char>(s.begin(), s.end());
    };
    if (ua != ub) return bytes(ua) < bytes(ub);
    return bytes(a) < bytes(b);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    drive = &FuzzDrive::Make("listing");
    CHECK(::mkdir((drive->root + "/keep").c_str(), 0755) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Host names: split at the bytes no name can hold.
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i <= size && names.size() < 40; ++i) {
        if (i == size || data[i] == '/' || data[i] == '\0') {
            if (!name.empty() && name != "." && name != ".." && name != "keep" &&
                name.size() <= NAME_MAX &&
                std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(data[i]);
        }
    }
    const std::string keep = drive->root + "/keep/";
    const std::string outside = drive->outside + "/";
    std::vector<std::string> made;
    for (const std::string& n : names)
        if (Create(drive->root + "/" + n, "drive " + n)) made.push_back(n);
    const std::size_t victims = std::min<std::size_t>(made.size(), 4);
    for (std::size_t i = 0; i < victims; ++i) {
        CHECK(Create(keep + made[i], "keep " + made[i]));
        CHECK(Create(outside + made[i], "outside " + made[i]));
    }

    // Listed once each, in order, by the program form.
    std::vector<std::string> listed;
    TSearchRec rec;
    if (FindFirst("t:\\*.*", faAnyFile, rec) == 0) {
        do
            listed.push_back(rec.Name);
        while (FindNext(rec) == 0);
        FindClose(rec);
    }
    std::multiset<std::string> expected{"keep"};
    for (const std::string& n : made)
        expected.insert(ProgramName(n));
    CHECK(std::multiset<std::string>(listed.begin(), listed.end()) == expected);
    for (std::size_t i = 1; i < listed.size(); ++i)
        CHECK(!Before(listed[i], listed[i - 1]));

    // Deleted by the listed form, which reaches the exact bytes and nothing else.
    for (std::size_t i = 0; i < made.size(); ++i) {
        const std::string program = "t:\\" + ProgramName(made[i]);
        // "*" and "*.*" are the masks of a whole listing; any other name lists itself alone.
        if (made[i] != "*" && made[i] != "*.*") {
            TSearchRec one;
            CHECK(FindFirst(program, faAnyFile, one) == 0 && one.Name == ProgramName(made[i]));
            CHECK(FindNext(one) != 0);
            FindClose(one);
        }
        CHECK(DeleteFile(program));
        CHECK(!Exists(drive->root + "/" + made[i]));
        if (i + 1 < made.size()) CHECK(Exists(drive->root + "/" + made[i + 1]));
    }
    for (std::size_t i = 0; i < victims; ++i) {
        CHECK(Content(keep + made[i]) == "keep " + made[i]);
        CHECK(Content(outside + made[i]) == "outside " + made[i]);
        CHECK(::unlink((keep + made[i]).c_str()) == 0);
        CHECK(::unlink((outside + made[i]).c_str()) == 0);
    }
    return 0;
}
