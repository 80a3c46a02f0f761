// Lists of byte strings.
#include "classes.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "drives.h"
#include "guard.h"

// The limit is inclusive: callers that need an existing line pass Count() - 1, which refuses every
// index of an empty list, while an insertion passes Count().
void TStrings::CheckIndex(int index, int limit) const
{
    if (index < 0 || index > limit)
        throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
}

void TStrings::Put(int index, const AnsiString& text)
{
    CheckIndex(index, Count() - 1);
    Delete(index);
    Insert(index, text);
}

int TStrings::Add(const AnsiString& text)
{
    const int index = Count();
    Insert(index, text);
    return index;
}

void TStrings::BeginUpdate()
{
    // Only the step from 0 to 1 switches the state, so nested calls leave it alone.
    if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never drops below 0.
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

// Every line gets an LF, the last one too: "a" and "b" give "a\nb\n", which SetText splits into
// the same two lines.
AnsiString TStrings::Text() const
{
    AnsiString text;
    for (int i = 0; i < Count(); ++i) {
        text += Get(i);
        text += '\n';
    }
    return text;
}

void TStrings::SetText(const AnsiString& text)
{
    std::vector<AnsiString> lines;
    AnsiString line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is gathered.
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Only an unfinished last line is left here: "a\n" gives one line, "a\n\nb" gives "a", "" and
    // "b".
    if (!line.empty()) lines.push_back(std::move(line));
    Assign(std::move(lines));
}

void TStrings::LoadFromFile(const AnsiString& fileName)
{
    // The cast gives the largest size there is, so the limit is never exceeded and the result can
    // be ignored.
    LoadFromFile(fileName, static_cast<std::size_t>(-1));
}

namespace {
// The whole of a regular file: 0, EFBIG past maxBytes, or why it cannot be read.
int ReadWhole(const AnsiString& host, std::size_t maxBytes, AnsiString& text)
{
    // Only a regular file: a pipe or a device would block the program or never end.
    const int fd = host.empty() ? -1 : ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return host.empty() ? ENOENT : errno;
    struct stat st;
    // The open descriptor is examined rather than the path, so the check holds for the very file
    // that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each block, so text passes the limit by one buffer at most; a file of
        // exactly maxBytes is accepted.
        if (text.size() > maxBytes) {
            ::close(fd);
            return EFBIG;
        }
    }
    // Taken before close, which may change errno.
    const int e = got < 0 ? errno : 0;
    ::close(fd);
    return e;
}
} // namespace

bool TStrings::LoadFromFile(const AnsiString& fileName, std::size_t maxBytes)
{
    const AnsiString host = HostPath(fileName);
    AnsiString text;
    int e;
    if (const AnsiString mount = host.empty() ? AnsiString() : MountToGuard(host); !mount.empty()) {
        // The buffer is shared and the other captures are copies, so the reading function depends
        // on no local variable of this one.
        auto read = std::make_shared<AnsiString>();
        e = GuardedCall(mount, false,
                        [host, maxBytes, read] { return ReadWhole(host, maxBytes, *read); });
        if (e == 0) text = std::move(*read);
        if (e == kNoAnswer || e == kGaveUp)
            throw EFOpenError("Cannot open file " + fileName + ": the drive does not answer");
    } else {
        e = ReadWhole(host, maxBytes, text);
    }
    // Leaves before SetText, which keeps the old lines.
    if (e == EFBIG) return false;
    if (e != 0) throw EFOpenError("Cannot open file " + fileName);
    // A leading byte-order mark tells how the file is encoded; it is no part of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    SetText(text);
    return true;
}

// By value for the string list, which keeps the lines it is given without copying them.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void TStrings::Assign(std::vector<AnsiString> lines)
{
    Clear();
    for (auto& line : lines)
        Add(line);
}

const AnsiString& TStringList::Get(int index) const
{
    CheckIndex(index, Count() - 1);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Insert(int index, const AnsiString& text)
{
    CheckIndex(index, Count());
    items_.insert(items_.begin() + index, text);
    // tags_ is either empty or as long as items_; both shift together, so each tag stays with its
    // line.
    if (!tags_.empty()) tags_.insert(tags_.begin() + index, 0);
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count() - 1);
    items_.erase(items_.begin() + index);
    if (!tags_.empty()) tags_.erase(tags_.begin() + index);
}

void TStringList::Clear()
{
    items_.clear();
    tags_.clear();
}

void TStringList::Assign(std::vector<AnsiString> lines)
{
    // Takes the lines over in one step, without Insert; clearing the tags then puts every line
    // back to 0.
    items_ = std::move(lines);
    tags_.clear();
}

std::uint32_t TStringList::Tag(int index) const
{
    CheckIndex(index, Count() - 1);
    return tags_.empty() ? 0 : tags_[static_cast<std::size_t>(index)];
}

void TStringList::SetTag(int index, std::uint32_t tag)
{
    CheckIndex(index, Count() - 1);
    if (tags_.empty() && tag == 0) return;
    // The first nonzero tag creates the table, with 0 for all other lines; later the size already
    // matches.
    tags_.resize(items_.size());
    tags_[static_cast<std::size_t>(index)] = tag;
}
