#pragma once

#include "app/MainDialog.h"
#include "app/main/MainProgramVariant.h"
#include "tests/support/WindowTest.h"

#include <QString>

#include <cstdint>

// The main window's tests: the shared window fixture with the simulator's
// default controller.
class AppTest : public WindowTest<MainDialog> {
protected:
    QString text(const char *name) const;
};

constexpr std::uint8_t kCmdTouchEnable = 0x01;
constexpr std::uint8_t kCmdWriteSettings = 0x0F;
constexpr std::uint8_t kCmdReadFrame = 0x52;   // 'R'
constexpr std::uint8_t kCmdReadSignal = 0x53;  // 'S'
