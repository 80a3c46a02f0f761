// What the walk allocates: nothing per entry once warm, little per directory entered.
// This program counts every allocation made by the test's own thread.
#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "fixture.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "searchrun.h"

namespace {
thread_local bool tracked = false;
long allocations = 0;
long long liveBytes = 0;
} // namespace

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (tracked) {
        ++allocations;
        liveBytes += static_cast<long long>(malloc_usable_size(p));
    }
    return p;
}

void operator delete(void* p) noexcept
{
    if (!p) return;
    if (tracked) liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// A window that does what the real one does per entry and keeps nothing per entry.
class QuietWindow : public TSearchWindow {
public:
    std::array<AnsiString, 4> patterns;
    bool showFiles = false;
    std::function<void(int)> onProcess;
    AnsiString status;
    int passes = 0;
    int lines = 0;
    int statusTexts = 0; // with show-files off: one per directory entered, one at the end

    QuietWindow() { status.reserve(4096); }
    char SelectedDrive() override { return 't'; }
    AnsiString PatternText(int slot) override
    {
        return patterns.at(static_cast<std::size_t>(slot - 1));
    }
    bool PromptChecked() override { return false; }
    bool ShowFilesChecked() override { return showFiles; }
    void Lock() override {}
    void Unlock() override {}
    void SetStatusText(const AnsiString& text) override
    {
        status.assign(text);
        ++statusTexts;
    }
    void UpdateStatus() override {}
    void RepaintWindow() override {}
    void SetTitle(const AnsiString&) override {}
    void AddListLine(const AnsiString&) override { ++lines; }
    void EnableClear() override {}
    void ShowStatusWindow() override {}
    int Ask(const AnsiString&, TMsgDlgButtons) override { return mrNo; }
    void Message(const AnsiString&) override {}
    void ProcessMessages() override
    {
        ++passes;
        if (onProcess) onProcess(passes);
    }
    void ProcessMessagesNow() override {}
};

class AllocTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ResetRunState();
        window.showFiles = GetParam();
        window.patterns = {"*.tmp", "readme.*", "file_id.diz", ""};
    }
    void TearDown() override { tracked = false; }

    // Allocations made by the passes from..to.
    long CountBetween(int from, int to)
    {
        long atFrom = -1;
        long atTo = -1;
        window.onProcess = [&](int pass) {
            if (pass == from) atFrom = allocations;
            if (pass == to) atTo = allocations;
        };
        tracked = true;
        RunSearch(window);
        tracked = false;
        EXPECT_GE(window.passes, to);
        return atTo - atFrom;
    }

    FixtureTree tree;
    QuietWindow window;
};

TEST_P(AllocTest, AnEntryPassAllocatesNothing)
{
    // Names longer than a short string holds, none of them a match.
    for (int i = 0; i < 3000; ++i)
        tree.File("D/a-rather-long-file-name-" + std::to_string(i) + ".txt");
    EXPECT_EQ(CountBetween(1000, 2000), 0);
}

TEST_P(AllocTest, PassingOverFilesFoundBeforeAllocatesNothing)
{
    // D is listed again after zz: its 2,000 matches are then recognised as found before.
    for (int i = 0; i < 2000; ++i)
        tree.File("D/found-before-" + std::to_string(i) + ".tmp");
    tree.Dir("D/zz");
    const long count = CountBetween(2100, 3000);
    EXPECT_EQ(window.lines, 2001);
    EXPECT_EQ(count, 0);
}

INSTANTIATE_TEST_SUITE_P(ShowFiles, AllocTest, ::testing::Bool(),
                         [](const auto& instance) { return instance.param ? "On" : "Off"; });

TEST(DirectoryCost, ADirectoryEnteredCostsAtMost256Bytes)
{
    ResetRunState();
    FixtureTree tree;
    int entered = 0;
    for (int a = 0; a < 10; ++a) {
        ++entered;
        for (int b = 0; b < 10; ++b) {
            ++entered;
            for (int c = 0; c < 10; ++c, ++entered) {
                tree.Dir("directory-name-" + std::to_string(a) + "/directory-name-" +
                         std::to_string(b) + "/directory-name-" + std::to_string(c));
            }
        }
    }
    QuietWindow window;
    window.patterns = {"*.tmp", "", "", ""};
    long long first = -1;
    long long peak = 0;
    window.onProcess = [&](int pass) {
        if (pass == 1) first = liveBytes;
        peak = std::max(peak, liveBytes);
    };
    tracked = true;
    RunSearch(window);
    tracked = false;
    ASSERT_EQ(entered, 1110);
    // The walk entered every one of them: its status line named each.
    ASSERT_EQ(window.statusTexts, entered + 1);
    const long long perDirectory = (peak - first) / entered;
    RecordProperty("BytesPerDirectory", static_cast<int>(perDirectory));
    EXPECT_LE(perDirectory, 256);
}

TEST(DirectoryCost, WhatWasRecordedInADirectoryIsLetGoWhenTheWalkGoesUpFromIt)
{
    ResetRunState();
    FixtureTree tree;
    // 216 directories three levels down, each with 20 matches whose names need memory.
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 6; ++c)
                for (int f = 0; f < 20; ++f)
                    tree.File("d" + std::to_string(a) + "/d" + std::to_string(b) + "/d" +
                              std::to_string(c) + "/a-found-file-" + std::to_string(f) + ".tmp");
    QuietWindow window;
    window.patterns = {"*.tmp", "", "", ""};
    long long early = -1;
    long long peak = 0;
    window.onProcess = [&](int) {
        // By the tenth directory entered every level of the path has been set up once.
        if (window.statusTexts < 10) return;
        if (early < 0) early = liveBytes;
        peak = std::max(peak, liveBytes);
    };
    tracked = true;
    RunSearch(window);
    tracked = false;
    ASSERT_EQ(window.lines, 1 + 216 * 20);
    RecordProperty("GrowthBytes", static_cast<int>(peak - early));
    // One directory's names at a time, not the run's 4,320 paths.
    EXPECT_LE(peak - early, 16 * 1024);
}

} // namespace
