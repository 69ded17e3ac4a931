#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// A notice with a single OK button.
class Prompt : public QDialog {
    Q_OBJECT
public:
    explicit Prompt(const QString &text);

    QLabel *noticeLabel() const { return notice_; }
    QPushButton *okButton() const { return ok_; }

private:
    QLabel *notice_;
    QPushButton *ok_;
};
