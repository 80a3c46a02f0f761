// A search window for engine tests: scripted inputs and answers, and a record of what it shows.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "searchwindow.h"

// "Yes No Cancel All": the buttons of a set, in the order a box shows them.
std::string ButtonsText(TMsgDlgButtons buttons);

class RecordingWindow : public TSearchWindow {
public:
    // Inputs.
    char drive = 't';
    std::array<AnsiString, 4> patterns;
    bool prompt = false;
    bool showFiles = false;

    // Answers to Ask: answerWith when set, else the next of answers; a question that finds
    // neither fails the test and gets mrNo.
    std::function<int(const AnsiString& text, TMsgDlgButtons buttons)> answerWith;
    std::deque<int> answers;
    // Called from ProcessMessages with the number of that call, counted from 1.
    std::function<void(int pass)> onProcess;
    // Called from ProcessMessagesNow, which a deletion without a question calls first.
    std::function<void()> onProcessNow;
    int pumpsNow = 0;

    // What a user sees, in order, one text each: "Lock", "Message:<text>|<caption>",
    // "Title:<t>", "Status:<t>", "List:<line>", "EnableClear", "ShowStatusWindow",
    // "Ask:<text> [<buttons>]", "Unlock". Reading the inputs shows nothing, and repaints and
    // pumps show nothing by themselves: those are only counted.
    std::vector<std::string> calls;
    std::vector<AnsiString> statusTexts; // every SetStatusText, in order
    std::vector<AnsiString> lines;       // the search list
    std::vector<AnsiString> messages;
    std::vector<AnsiString> questions;
    AnsiString title = "Scourly 1.0";
    AnsiString status;
    AnsiString tailShown; // the text of the last SetStatusTail
    bool locked = false;
    int updates = 0;
    int repaints = 0;
    int passes = 0; // ProcessMessages calls

    // The calls of kind ("Status", "List" ...), their texts only.
    std::vector<std::string> Calls(const std::string& kind) const;

    char SelectedDrive() override;
    AnsiString PatternText(int slot) override;
    bool PromptChecked() override;
    bool ShowFilesChecked() override;
    void Lock() override;
    void Unlock() override;
    void SetStatusText(const AnsiString& text) override;
    void SetStatusTail(const AnsiString& text, std::size_t same) override;
    void UpdateStatus() override;
    void RepaintWindow() override;
    void SetTitle(const AnsiString& text) override;
    void AddListLine(const AnsiString& line) override;
    void EnableClear() override;
    void ShowStatusWindow() override;
    int Ask(const AnsiString& text, TMsgDlgButtons buttons) override;
    void Message(const AnsiString& text) override;
    void ProcessMessages() override;
    void ProcessMessagesNow() override;
};

// The shared run state as the program has it after start-up.
void ResetRunState();

// What every run shows before its walk, up to its header line.
inline std::vector<std::string> SetUpCalls(const std::string& header)
{
    return {"Lock", "Message:Press ESCAPE or RIGHT MOUSEKEY to cancel search|Scourly 1.0",
            "Title:Scourly (Searching)", "List:" + header};
}
