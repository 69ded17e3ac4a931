#pragma once

#include <QDialog>

class Graph : public QDialog {
    Q_OBJECT
public:
    explicit Graph(QWidget *parent = nullptr);
};
