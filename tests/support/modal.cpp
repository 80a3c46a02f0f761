/*
 * Answers modal boxes while the test is blocked inside them: a timer keeps ticking in the box's
 * own event loop and looks for an active modal widget. Poll notes what a new box shows, takes the
 * next answer from the queue that Then fills, and carries it out by key, click or action. The
 * record joins the list that Seen returns once the answer has been given.
 */
#include "modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

struct ModalAnswerer::Timer {
    QTimer timer;
    // Turns null when the box is deleted, so a later box at the same address is not taken for this
    // one.
    QPointer<QWidget> handled;
};

ModalAnswerer::Answer ModalAnswerer::Keys(std::vector<QKeyCombination> keys)
{
    return Custom([keys = std::move(keys)](QWidget* box) {
        for (QKeyCombination combination : keys) {
            // Looked up anew for each key, as the key before may have moved the focus.
            QWidget* to = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(to, combination.key(), combination.keyboardModifiers());
        }
        // A button's access key clicks it a moment later, as it shows itself pressed first.
        if (!QTest::qWaitFor([box] { return !box->isVisible(); }, 1000)) {
            ADD_FAILURE() << "the keys did not answer the box";
            box->close();
        }
    });
}

ModalAnswerer::ModalAnswerer() : timer_(std::make_unique<Timer>())
{
    QObject::connect(&timer_->timer, &QTimer::timeout, [this] { Poll(); });
    timer_->timer.start(5);
}

ModalAnswerer::~ModalAnswerer() = default;

ModalAnswerer& ModalAnswerer::Then(Answer answer)
{
    answers_.push_back(std::move(answer));
    return *this;
}

void ModalAnswerer::Poll()
{
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible() || box == timer_->handled) return;
    // Noted before answering, so that a box still open after its answer does not use up the next
    // one at the following tick.
    timer_->handled = box;

    SeenBox seen;
    seen.caption = box->windowTitle().toStdString();
    for (auto* label : box->findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("Message"))
            seen.text = label->text().toStdString();
    for (auto* button : box->findChildren<QPushButton*>())
        seen.buttons.push_back(button->text().toStdString());

    Answer answer = Escape();
    if (answers_.empty()) {
        ++unexpected_;
        // Set first, so that the Escape case below keeps this word instead of writing "Escape".
        seen.answer = "unexpected";
    } else {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    switch (answer.kind) {
    case Answer::Enter:
        if (seen.answer.empty()) seen.answer = "Enter";
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        break;
    case Answer::Escape:
        if (seen.answer.empty()) seen.answer = "Escape";
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
        break;
    case Answer::Close:
        seen.answer = "Close";
        box->close();
        break;
    case Answer::Button: {
        seen.answer = answer.button;
        bool found = false;
        for (auto* button : box->findChildren<QPushButton*>()) {
            if (button->text().toStdString() == answer.button) {
                button->click();
                found = true;
                break;
            }
        }
        if (!found) {
            seen.answer = "missing button " + answer.button;
            ADD_FAILURE() << "the box \"" << seen.text << "\" has no button " << answer.button;
            // Closed all the same, so that the test fails on the missing button instead of hanging
            // in the box.
            box->close();
        }
        break;
    }
    case Answer::Custom:
        seen.answer = "Custom";
        answer.action(box);
        break;
    }
    seen_.push_back(std::move(seen));
}
