/*
 * A fixed-size OK/Cancel question whose two buttons store the answer in the global messageAnswer
 * and then reject, so the dialog's own result never carries the answer.
 */
#include "dialogs/Message.h"

#include <QLabel>
#include <QPushButton>

// Starts false: a caller that reads it before any Message was answered sees Cancel.
bool messageAnswer = false;

Message::Message() : QDialog(nullptr)
{
    setWindowTitle(tr("Prompt"));
    resize(180, 100);
    question_ = new QLabel(tr("save the area?"), this);
    question_->setGeometry(15, 0, 150, 60);
    ok_ = new QPushButton(tr("OK"), this);
    ok_->setGeometry(15, 70, 50, 20);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setGeometry(115, 70, 50, 20);
    // The window's title says nothing of the question; a screen reader
    // announces the dialog by its description.
    setAccessibleName(tr("Save the area?"));
    setAccessibleDescription(question_->text());
    ok_->setAccessibleDescription(tr("Stores the drawn area in the controller"));
    cancel_->setAccessibleDescription(tr("Keeps the controller's touch area as it was"));
    connect(ok_, &QPushButton::clicked, this, &Message::clkOK);
    connect(cancel_, &QPushButton::clicked, this, &Message::clkCancel);
}

void Message::clkOK()
{
    messageAnswer = true;
    // Both buttons reject, so exec or runModal returns the rejected code either way and only
    // messageAnswer tells them apart.
    reject();
}

void Message::clkCancel()
{
    messageAnswer = false;
    reject();
}

#include "moc_Message.cpp"
