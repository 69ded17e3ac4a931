#pragma once

#include <QLabel>

// What lies over a view's painted sensor grid. For a sighted user: a line
// in the middle of the grid saying why it is empty, while no controller
// answers. For a screen reader: the grid itself, which is only paint
// otherwise, named for what it shows, with what a sighted user reads off it
// (the broken-line verdict, say) in its description.
class GridOverlay : public QLabel {
    Q_OBJECT
public:
    GridOverlay(const QString &gridName, QWidget *view);

    // The grid's place in the view; the overlay covers it exactly.
    void place(const QRect &grid);
    // Whether the newest tick found a controller to ask.
    void showControllerPresent(bool present);
    bool saysNoController() const { return !text().isEmpty(); }
    // What the grid shows, in words; kept while the controller is away.
    void setSummary(const QString &summary);

    static QString noControllerText();

private:
    void describe();

    QString summary_;
};
