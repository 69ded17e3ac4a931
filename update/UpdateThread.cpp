#include "update/UpdateThread.h"

void UpdateThread::run() { emit done(); }
