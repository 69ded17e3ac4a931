#include "views/GridOverlay.h"

GridOverlay::GridOverlay(const QString &gridName, QWidget *view) : QLabel(view)
{
    setObjectName(QStringLiteral("sensorGrid"));
    setAccessibleName(gridName);
    // The grid underneath is painted by the view; clicks and drags on it
    // are the view's too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    QFont larger = font();
    larger.setPointSize(larger.pointSize() + 4);
    setFont(larger);
    setStyleSheet(QStringLiteral("color: #b00000"));
    describe();
}

QString GridOverlay::noControllerText()
{
    return tr("No controller is connected: there is nothing to show. Plug a controller "
              "in; the view starts as soon as it answers.");
}

void GridOverlay::place(const QRect &grid) { setGeometry(grid); }

void GridOverlay::showControllerPresent(bool present)
{
    const QString wanted = present ? QString() : noControllerText();
    if (text() == wanted)
        return;
    setText(wanted);
    describe();
}

void GridOverlay::setSummary(const QString &summary)
{
    summary_ = summary;
    describe();
}

void GridOverlay::describe()
{
    // A label's text would otherwise be its name: the name stays what the
    // grid is, and what it shows goes into the description.
    const QString description = text().isEmpty() ? summary_ : text();
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}
