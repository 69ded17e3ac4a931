#pragma once

#include <vector>

class QWidget;

// While a firmware update holds the controller link, the controls that send
// commands are disabled; the link would refuse their commands anyway, and a
// disabled control shows the user why. Releasing gives each control back the
// enabled state it had when it was held.
void holdControls(const std::vector<QWidget *> &controls);
void releaseControls(const std::vector<QWidget *> &controls);
