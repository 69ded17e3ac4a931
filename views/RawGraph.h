#pragma once

#include <QDialog>

class RawGraph : public QDialog {
    Q_OBJECT
public:
    explicit RawGraph(QWidget *parent = nullptr);
};
