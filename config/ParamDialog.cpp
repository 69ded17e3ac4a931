#include "config/ParamDialog.h"

ParamDialog::ParamDialog(QWidget *parent) : QDialog(parent) {}
