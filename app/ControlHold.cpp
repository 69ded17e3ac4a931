#include "app/ControlHold.h"

#include <QVariant>
#include <QWidget>

namespace {
// Where a control keeps whether it was usable before the update took the
// controller over.
constexpr const char *kEnabledBeforeUpdate = "enabledBeforeUpdate";
} // namespace

void holdControls(const std::vector<QWidget *> &controls)
{
    for (QWidget *control : controls) {
        control->setProperty(kEnabledBeforeUpdate, control->isEnabled());
        control->setEnabled(false);
    }
}

void releaseControls(const std::vector<QWidget *> &controls)
{
    for (QWidget *control : controls) {
        const QVariant before = control->property(kEnabledBeforeUpdate);
        if (before.isValid())
            control->setEnabled(before.toBool());
        control->setProperty(kEnabledBeforeUpdate, QVariant());
    }
}
