#include "views/CalibrateArea.h"

CalibrateArea::CalibrateArea(QWidget *mainWindow) : QWidget(nullptr), mainWindow_(mainWindow) {}
void CalibrateArea::calStart() {}
void CalibrateArea::calStop() {}
