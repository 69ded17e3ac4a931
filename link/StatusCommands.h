#pragma once

// Identity and mode commands. Each decodes into ControllerState::instance()
// and returns 1 on success, -1 on failure.
int ReadStatus();
int ReadVersion();
int ReadId();
int SetTouchEnable();
// Legacy program only: the serial identification of a loader.
int ReadSerial();

// ReadId's exchange, the same in both programs: the reply is fetched
// straight into idReport. 1 or -1.
int fetchIdReport();

// The identification text of idReport: from byte 1 up to the first zero
// byte, at most 63 characters when the controller sent no zero byte.
#include <string>
std::string controllerIdText();
