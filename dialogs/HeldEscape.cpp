#include "dialogs/HeldEscape.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

// The X server repeats a held key as a release and a press of the same time
// stamp; Qt marks the press as a repeat only when nothing else came between
// them in its queue, so the time stamps are compared here as well.
class HeldEscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->matches(QKeySequence::Cancel))
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::KeyRelease) {
            releasedAt_ = key->timestamp();
            released_ = true;
            return QObject::eventFilter(watched, event);
        }
        const bool repeat =
            key->isAutoRepeat() || (released_ && key->timestamp() == releasedAt_);
        released_ = false;
        if (repeat) {
            key->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool released_ = false;
    quint64 releasedAt_ = 0;
};

} // namespace

void ignoreHeldEscape(QWidget &window)
{
    const QString name = QStringLiteral("heldEscapeFilter");
    if (window.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new HeldEscapeFilter(&window);
    filter->setObjectName(name);
    window.installEventFilter(filter);
}
