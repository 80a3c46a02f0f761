// Answers the modal boxes a test brings up, and records what they showed.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QKeyCombination>

class QWidget;

struct SeenBox {
    std::string caption;
    std::string text;                 // the message, empty for other dialogs
    std::vector<std::string> buttons; // captions in order, "&" kept
    std::string answer;               // what the answerer did
};

class ModalAnswerer {
public:
    // How to answer one box: a key, the close box, a button by caption, or a custom action.
    struct Answer {
        enum Kind { Enter, Escape, Close, Button, Custom } kind;
        std::string button;
        std::function<void(QWidget*)> action;
    };
    static Answer Enter() { return {Answer::Enter, {}, {}}; }
    static Answer Escape() { return {Answer::Escape, {}, {}}; }
    static Answer Close() { return {Answer::Close, {}, {}}; }
    static Answer Press(const std::string& caption) { return {Answer::Button, caption, {}}; }
    static Answer Custom(std::function<void(QWidget*)> action)
    {
        return {Answer::Custom, {}, std::move(action)};
    }
    // Typed keys, one after the other, each to the box's focused control.
    static Answer Keys(std::vector<QKeyCombination> keys);

    ModalAnswerer();
    ~ModalAnswerer();
    ModalAnswerer& Then(Answer answer);

    // Every box seen, in order. A box that came with no answer queued is answered by
    // Escape and counts as unexpected.
    const std::vector<SeenBox>& Seen() const { return seen_; }
    int Unexpected() const { return unexpected_; }

private:
    void Poll();
    struct Timer;
    std::unique_ptr<Timer> timer_;
    std::deque<Answer> answers_;
    std::vector<SeenBox> seen_;
    int unexpected_ = 0;
};
