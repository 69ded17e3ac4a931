#include "dialogs/Prompt.h"

#include <QLabel>
#include <QPushButton>

Prompt::Prompt(const QString &text) : QDialog(nullptr)
{
    setWindowTitle(tr("Prompt"));
    resize(320, 180);
    notice_ = new QLabel(text, this);
    notice_->setGeometry(10, 0, 300, 120);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    ok_ = new QPushButton(tr("OK"), this);
    ok_->setGeometry(130, 140, 60, 20);
    // The window's title says nothing; the notice is what it is about.
    setAccessibleDescription(text);
    connect(ok_, &QPushButton::clicked, this, &QDialog::reject);
}

#include "moc_Prompt.cpp"
