#pragma once

#include <QDialog>

class ParamDialog : public QDialog {
    Q_OBJECT
public:
    explicit ParamDialog(QWidget *parent = nullptr);
};
