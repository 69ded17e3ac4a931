#include "app/MainDialog.h"

// The firmware update workflow's slots; their bodies come with the update
// workflow.
void MainDialog::UpdateFWStart() {}

void MainDialog::UpdateFWEnd() {}

void MainDialog::UpdateCheckEnd() {}
