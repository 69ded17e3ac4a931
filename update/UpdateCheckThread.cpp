#include "update/UpdateCheckThread.h"

void UpdateCheckThread::run() { emit done(); }
