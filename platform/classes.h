// Lists of byte strings.
#pragma once

#include <cstdint>
#include <vector>

#include "sysutils.h"

class EStringListError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

class TStrings {
public:
    virtual ~TStrings() = default;

    virtual int Count() const = 0;
    virtual const AnsiString& Get(int index) const = 0;
    // Replaces a line by deleting it and inserting the new text at the same index.
    virtual void Put(int index, const AnsiString& text);
    virtual void Insert(int index, const AnsiString& text) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    int Add(const AnsiString& text);
    const AnsiString& operator[](int index) const { return Get(index); }

    // A number the owner keeps with a line: 0 unless set, it moves with its line and goes with
    // it; a line put in its place starts again at 0.
    virtual std::uint32_t Tag(int index) const = 0;
    virtual void SetTag(int index, std::uint32_t tag) = 0;

    // Between BeginUpdate and EndUpdate a list's view may show the lines added at the end
    // late, a few times a second; the lines themselves are exact at every moment. EndUpdate
    // shows them all. The calls nest.
    void BeginUpdate();
    void EndUpdate();

    // The lines joined by LF, and the reverse: every CR LF, lone CR and lone LF ends a line.
    AnsiString Text() const;
    void SetText(const AnsiString& text);
    // Reads the whole file as the new content; EFOpenError "Cannot open file NAME" when it
    // cannot be read, with the content unchanged. With a limit, a longer file is refused
    // (false) and the content kept.
    void LoadFromFile(const AnsiString& fileName);
    bool LoadFromFile(const AnsiString& fileName, std::size_t maxBytes);

protected:
    // Replaces the whole content at once; the default goes line by line.
    virtual void Assign(std::vector<AnsiString> lines);
    // Called when the outermost BeginUpdate starts and the matching EndUpdate ends.
    virtual void SetUpdateState(bool) {}
    void CheckIndex(int index, int limit) const;

private:
    int updateCount_ = 0;
};

class TStringList : public TStrings {
public:
    int Count() const override { return static_cast<int>(items_.size()); }
    const AnsiString& Get(int index) const override;
    void Insert(int index, const AnsiString& text) override;
    void Delete(int index) override;
    void Clear() override;
    std::uint32_t Tag(int index) const override;
    void SetTag(int index, std::uint32_t tag) override;

protected:
    void Assign(std::vector<AnsiString> lines) override;
    std::vector<AnsiString> items_;

private:
    std::vector<std::uint32_t> tags_; // empty until a line is tagged
};
