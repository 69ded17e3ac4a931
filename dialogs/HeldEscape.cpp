#include "dialogs/HeldEscape.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

// The X server repeats a held key as a release and a press of the same time
// stamp; Qt marks the press as a repeat only when nothing else came between
// them in its queue, so the time stamps are compared here as well.
//
// A key sent with XSendEvent (xdotool's --window to a window without the
// focus, and other tools that post events) carries no time at all (0,
// CurrentTime): two such keys in a row are not one held down.
//
// A key whose release the server never saw (a tool that sent the press and
// lost the release, a switch between keyboards) is held as far as the server
// knows: it repeats, and a new press of it reaches us as one more repeat
// pair. Nothing tells the two apart here, so the first press after such a
// loss is spent releasing it; the next one closes the window.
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
        const bool repeat = key->isAutoRepeat() ||
                            (released_ && key->timestamp() != 0 && key->timestamp() == releasedAt_);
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
