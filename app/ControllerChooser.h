#pragma once

#include "sharing/ToldController.h"

#include <QComboBox>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QTimer;

// The window's choice among several attached controllers: a list of them by
// ID and product ("busy" for one another program holds), kept up to date as
// they come and go, in a band of its own at the foot of the window. Hidden
// (and the window its old size) while the link has seen one controller only, so
// a desk with one controller sees the window as it always was, and no job
// more is asked of the controller thread.
//
// The list is read on the controller thread: the controller the window
// talks to is described from the state record, every other one is asked
// once per appearance under its own lock, and the record and the link's
// choice are put back as they were, so nothing of another controller
// reaches the window's.
class ControllerChooser : public QComboBox {
    Q_OBJECT
public:
    explicit ControllerChooser(QWidget *parent = nullptr);

    // What the choice shows, one entry per controller in the system's order.
    const std::vector<ToldController> &controllers() const { return controllers_; }

    // Picks the controller with this path (any of its interfaces) or ID, as
    // `--device` does; false when none of those listed has it.
    bool choose(const QString &pathOrId);

    // What the window's status poll learnt of the link's last search. The
    // list is read (every kRefreshIntervalMs) only while it saw several
    // controllers, and once more when they are down to one.
    void linkSaw(int controllersSeen);

    // Reads the list now rather than at the next tick. For tests and for a
    // second start that names a controller.
    void refresh();

    static constexpr int kRefreshIntervalMs = 2000;

    // True while the choice made at start (a --device named before the
    // first list, or the remembered one) asks for its switch: the window
    // then takes its start-up frame log from the controller it moves to.
    bool choosingAtStart() const { return choosingAtStart_; }

    // One reading of the list on the controller thread.
    struct Listing;

signals:
    // The user (or `choose`) picked another controller: the window starts
    // clean on the controller at `path`.
    void switchRequested(const QString &path);

private:
    void showListing(const Listing &listing);
    void pickedByUser(int index);
    void preferRemembered();
    void placeInWindow(bool shown);

    QTimer *timer_ = nullptr;
    QLabel *caption_ = nullptr;
    std::vector<ToldController> controllers_;
    // What each attached controller told, by its appearance (path and the
    // device behind it): asked once per appearance.
    std::map<std::string, ToldController> told_;
    std::string current_;  // the path the link talks through
    bool listing_ = false;
    bool rememberedTried_ = false;
    bool choosingAtStart_ = false;
    bool placed_ = false;
    QString pendingChoice_;
};

// The controller thread's side of a switch: the link closed and pointed at
// `path`, the state record back at its start. The window redraws from the
// next status read as on a controller just plugged in.
void startCleanOn(const std::string &path);

// The ID last chosen on this desk, kept in $XDG_STATE_HOME/ctrltool/
// chosen-controller (never in kvctrl.conf, which the programs only read);
// empty when none was.
QString rememberedControllerId();
void rememberControllerId(const QString &id);
