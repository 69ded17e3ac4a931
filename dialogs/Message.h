#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The answer of the last Message: true means OK. Only the two buttons write
// it; a Message closed any other way leaves the previous answer.
extern bool messageAnswer;

// "save the area?" with OK and Cancel. The dialog's own result is always
// rejected; callers read messageAnswer.
class Message : public QDialog {
    Q_OBJECT
public:
    Message();

    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }

public slots:
    void clkOK();
    void clkCancel();

private:
    QLabel *question_;
    QPushButton *ok_;
    QPushButton *cancel_;
};
