#include "views/ViewFit.h"

#include <QScreen>
#include <QWidget>

namespace viewfit {

namespace {
AvailableAreaQuery &query()
{
    static AvailableAreaQuery q;
    return q;
}
} // namespace

void setAvailableAreaQuery(AvailableAreaQuery q) { query() = std::move(q); }

QSize fittedSize(QSize available)
{
    if (available.isEmpty())
        return kFullSize;
    return kFullSize.boundedTo(available);
}

QSize availableArea(const QWidget &window)
{
    if (query())
        return query()();
    const QScreen *screen = window.screen();
    return screen ? screen->availableGeometry().size() : QSize();
}

void fitToScreen(QWidget &view)
{
    const QSize available = availableArea(view);
    if (!available.isEmpty()) {
        view.setMinimumSize(kMinimumSize.boundedTo(available));
        view.setMaximumSize(available);
    }
    view.resize(fittedSize(available));
}

} // namespace viewfit
