// What a search run needs of its windows; the main window implements it.
#pragma once

#include "dialogs.h"
#include "files.h"

class TSearchWindow {
public:
    virtual ~TSearchWindow() = default;

    // Inputs, read when the run needs them.
    virtual char SelectedDrive() = 0;             // the drive list's letter
    virtual AnsiString PatternText(int slot) = 0; // slots 1 to 4
    virtual bool PromptChecked() = 0;             // "Find and prompt" selected
    virtual bool ShowFilesChecked() = 0;          // "Show files when searching"

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void SetStatusText(const AnsiString& text) = 0;
    // The same for a text whose first same bytes are those of the text last handed here: a
    // window may copy only the rest.
    virtual void SetStatusTail(const AnsiString& text, std::size_t /*same*/)
    {
        SetStatusText(text);
    }
    virtual void UpdateStatus() = 0;
    virtual void RepaintWindow() = 0;
    virtual void SetTitle(const AnsiString& title) = 0;

    // The status window's part.
    virtual void AddListLine(const AnsiString& line) = 0;
    // The line of a file found and left, with the file's identity as it was read when found,
    // or as its listing told it (each unknown when not had).
    virtual void AddFoundLine(const AnsiString& line, const TFileId&, const TListedId&)
    {
        AddListLine(line);
    }
    virtual void EnableClear() = 0;
    virtual void ShowStatusWindow() = 0;

    virtual int Ask(const AnsiString& text, TMsgDlgButtons buttons) = 0;
    virtual void Message(const AnsiString& text) = 0;
    // Lets pending input be handled; may clear Searching.
    virtual void ProcessMessages() = 0;
    // The same at once, however recently it last ran: before a deletion that nobody is asked
    // about, so that a stop made meanwhile is seen first.
    virtual void ProcessMessagesNow() = 0;
};
