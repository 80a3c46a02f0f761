/*
 * Stands in for the search window so that engine code can run without a user. Inputs are read from
 * fields a test fills beforehand, and what would be shown is appended to one ordered log, with
 * plain copies of the texts kept beside it. Questions take scripted answers, and the message pumps
 * call hooks through which a test can act in the middle of a run.
 */
#include "recordingwindow.h"

#include <gtest/gtest.h>

#include "runstate.h"

std::string ButtonsText(TMsgDlgButtons buttons)
{
    // The table's order decides the text, not the order in which buttons joined the set: a set of
    // mbAll and mbYes gives "Yes All".
    static const std::pair<TMsgDlgBtn, const char*> names[] = {
        {mbYes, "Yes"},       {mbNo, "No"},       {mbOK, "OK"},
        {mbCancel, "Cancel"}, {mbAbort, "Abort"}, {mbRetry, "Retry"},
        {mbIgnore, "Ignore"}, {mbAll, "All"},     {mbHelp, "Help"}};
    std::string text;
    for (const auto& [button, name] : names) {
        if (!buttons.Contains(button)) continue;
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}

std::vector<std::string> RecordingWindow::Calls(const std::string& kind) const
{
    std::vector<std::string> texts;
    const std::string prefix = kind + ":";
    for (const std::string& call : calls) {
        // An entry without a text yields an empty string, so the result's size still counts calls:
        // two "Lock" entries give two empty texts, while "List:a" gives "a".
        if (call == kind) texts.emplace_back();
        if (call.compare(0, prefix.size(), prefix) == 0)
            texts.push_back(call.substr(prefix.size()));
    }
    return texts;
}

char RecordingWindow::SelectedDrive() { return drive; }

AnsiString RecordingWindow::PatternText(int slot)
{
    // Slots count from 1 to 4. Slot 0 becomes a huge index after the cast, so at() throws instead
    // of reading outside the array.
    return patterns.at(static_cast<std::size_t>(slot - 1));
}

bool RecordingWindow::PromptChecked() { return prompt; }

bool RecordingWindow::ShowFilesChecked() { return showFiles; }

void RecordingWindow::Lock()
{
    calls.push_back("Lock");
    locked = true;
}

void RecordingWindow::Unlock()
{
    calls.push_back("Unlock");
    locked = false;
}

void RecordingWindow::SetStatusText(const AnsiString& text)
{
    status = text;
    calls.push_back("Status:" + text);
    statusTexts.push_back(text);
}

void RecordingWindow::SetStatusTail(const AnsiString& text, std::size_t same)
{
    // A window copies only what follows same: the start must be that of the text before.
    EXPECT_TRUE(same <= tailShown.size() && same <= text.size() &&
                tailShown.compare(0, same, text, 0, same) == 0)
        << "\"" << text << "\" said to share " << same << " bytes with \"" << tailShown << "\"";
    // Only this method changes tailShown, so a plain SetStatusText in between leaves the text that
    // the next same is measured against.
    tailShown = text;
    SetStatusText(text);
}

void RecordingWindow::UpdateStatus() { ++updates; }

void RecordingWindow::RepaintWindow() { ++repaints; }

void RecordingWindow::SetTitle(const AnsiString& text)
{
    calls.push_back("Title:" + text);
    title = text;
}

void RecordingWindow::AddListLine(const AnsiString& line)
{
    calls.push_back("List:" + line);
    lines.push_back(line);
}

void RecordingWindow::EnableClear() { calls.push_back("EnableClear"); }

void RecordingWindow::ShowStatusWindow() { calls.push_back("ShowStatusWindow"); }

int RecordingWindow::Ask(const AnsiString& text, TMsgDlgButtons buttons)
{
    calls.push_back("Ask:" + text + " [" + ButtonsText(buttons) + "]");
    questions.push_back(text);
    // The question is logged before this call, so answerWith can already find it there. The queued
    // answers stay untouched while it is set.
    if (answerWith) return answerWith(text, buttons);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return mrNo;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingWindow::Message(const AnsiString& text)
{
    // The caption is the one at this moment, so a later SetTitle does not alter the entry.
    calls.push_back("Message:" + text + "|" + title);
    messages.push_back(text);
}

void RecordingWindow::ProcessMessages()
{
    ++passes;
    if (onProcess) onProcess(passes);
}

void RecordingWindow::ProcessMessagesNow()
{
    ++pumpsNow;
    if (onProcessNow) onProcessNow();
}

void ResetRunState()
{
    // These variables live outside the window, so making a new RecordingWindow does not reset
    // them.
    Searching = false;
    PromptMode = false;
    DeletedCount = 0;
    FoundCount = 0;
    SearchNo = 1;
    DiskSizeBefore.clear();
    DiskSizeAfter.clear();
    SearchDrive = 0;
}
