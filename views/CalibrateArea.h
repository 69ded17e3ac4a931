#pragma once

#include <QWidget>

class CalibrateArea : public QWidget {
    Q_OBJECT
public:
    explicit CalibrateArea(QWidget *mainWindow);

public slots:
    void calStart();
    void calStop();

private:
    QWidget *mainWindow_;
};
