#include "app/ControllerChooser.h"

#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "transport/Diagnostics.h"
#include "link/StatusCommands.h"
#include "settings/RegularFileLine.h"
#include "settings/SettingsPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>

#include <memory>

#include <unistd.h>

struct ControllerChooser::Listing {
    int seen = 0;  // controllers the link's last search saw
    std::string current;
    std::vector<ToldController> controllers;
    // Per controller: what names this appearance of it (appearanceOf).
    std::vector<std::string> appearances;
};

namespace {

QString choiceFile()
{
    const std::string folder = stateDirectory();
    return folder.empty() ? QString()
                          : QDir(QString::fromStdString(folder)).filePath("chosen-controller");
}

QString entryText(const ToldController &controller)
{
    if (controller.busy)
        return QString::fromStdString(controller.attached.path) + QStringLiteral("  busy");
    const QString id = controller.id.empty() ? QString::fromStdString(controller.attached.path)
                                             : QString::fromStdString(controller.id);
    const QString product =
        controller.product.empty() ? QStringLiteral("-") : QString::fromStdString(controller.product);
    return id + QStringLiteral("  ") + product;
}

bool sameList(const std::vector<ToldController> &a, const std::vector<ToldController> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].attached.path != b[k].attached.path || a[k].busy != b[k].busy ||
            a[k].id != b[k].id || a[k].product != b[k].product)
            return false;
    }
    return true;
}

// What tells one appearance of a controller from the next at the same path.
// The system gives a node number free again to the next device plugged in,
// so two controllers swapped on a desk can come back each at the other's
// path; the device behind a hidraw node is numbered anew on every plug.
std::string appearanceOf(const std::string &path)
{
    const std::string nodes = "/dev/";
    if (path.compare(0, nodes.size(), nodes) != 0)
        return path;
    char target[512];
    const std::string link = "/sys/class/hidraw/" + path.substr(nodes.size());
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return path;
    return path + " " + std::string(target, std::size_t(length));
}

// On the controller thread. `known`: what the other controllers told before,
// by appearance, so a controller is asked once per appearance.
void readListing(const std::map<std::string, ToldController> &known,
                 ControllerChooser::Listing *listing)
{
    ControllerLink &link = ControllerLink::instance();
    listing->seen = link.controllersSeen();
    // One controller: nothing is asked of anyone, not even of the system.
    if (listing->seen <= 1) {
        // The chosen one went away and a single other is left: the window
        // takes that one, as it would alone.
        if (listing->seen == 1 && !link.chosenDevice().empty() &&
            ControllerState::instance().connected == 0)
            link.chooseDevice({});
        return;
    }
    ControllerState &state = ControllerState::instance();
    const std::string chosen = link.chosenDevice();
    const std::string inUseLock = link.lockPath();
    std::unique_ptr<ControllerState> saved;
    for (const AttachedController &attached : attachedControllers(link.backend())) {
        ToldController told;
        told.attached = attached;
        const std::string appearance = appearanceOf(attached.path);
        const bool inUse = chosen.empty() ? (!attached.lockPath.empty() && attached.lockPath == inUseLock)
                                          : attached.hasPath(chosen) ||
                                                (!attached.lockPath.empty() && attached.lockPath == inUseLock);
        if (inUse && listing->current.empty()) {
            // The window's own controller: its lock is this job's, and the
            // record already holds what it told.
            listing->current = attached.path;
            told.answered = state.connected != 0;
            if (told.answered) {
                told.product = state.productLine + state.productRelease;
                told.id = controllerIdText();
            }
        } else if (auto it = known.find(appearance); it != known.end() && !it->second.busy) {
            told = it->second;
        } else {
            if (!saved)
                saved = std::make_unique<ControllerState>(state);
            askController(link, told, false, {});
        }
        listing->controllers.push_back(told);
        listing->appearances.push_back(appearance);
    }
    if (saved) {
        state = *saved;
        link.close();
        link.chooseDevice(chosen);
    }
}

} // namespace

void startCleanOn(const std::string &path)
{
    ControllerLink &link = ControllerLink::instance();
    link.close();
    link.chooseDevice(path);
    ControllerState::instance().reset();
}

QString rememberedControllerId()
{
    const QString path = choiceFile();
    if (path.isEmpty())
        return {};
    return QString::fromStdString(firstLineOfRegularFile(path.toStdString(), 128)).trimmed();
}

void rememberControllerId(const QString &id)
{
    const QString path = choiceFile();
    if (path.isEmpty() || id.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(id.toUtf8() + '\n');
        file.commit();
    }
}

ControllerChooser::ControllerChooser(QWidget *parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("controllerChooser"));
    setToolTip(tr("The controller this window shows and changes"));
    // The current item is the controller's ID: a value, not a name.
    setAccessibleName(tr("Controller"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    hide();
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshIntervalMs);
    connect(timer_, &QTimer::timeout, this, &ControllerChooser::refresh);
    connect(this, &QComboBox::activated, this, &ControllerChooser::pickedByUser);
}

void ControllerChooser::linkSaw(int controllersSeen)
{
    if (controllersSeen > 1 && !timer_->isActive()) {
        timer_->start();
        refresh();
    } else if (controllersSeen <= 1 && timer_->isActive()) {
        timer_->stop();
        refresh();
    }
}

void ControllerChooser::refresh()
{
    if (listing_)
        return;
    listing_ = true;
    ControllerThread::instance().post(
        this,
        [known = told_] {
            Listing listing;
            readListing(known, &listing);
            return listing;
        },
        [this](Listing listing) {
            listing_ = false;
            showListing(listing);
        });
}

void ControllerChooser::showListing(const Listing &listing)
{
    if (listing.seen <= 1) {
        controllers_.clear();
        clear();
        placeInWindow(false);
        if (!pendingChoice_.isEmpty()) {
            diag("--device %s: no other controller is attached\n", pendingChoice_.toLocal8Bit().constData());
            pendingChoice_.clear();
        }
        return;
    }
    // Only what is attached now is kept: a controller gone from the list
    // is asked again when it comes back.
    std::map<std::string, ToldController> told;
    for (std::size_t k = 0; k < listing.controllers.size(); ++k) {
        const ToldController &one = listing.controllers[k];
        if (!one.busy && one.answered && one.attached.path != listing.current)
            told[listing.appearances[k]] = one;
    }
    told_ = std::move(told);
    current_ = listing.current;
    if (!sameList(controllers_, listing.controllers)) {
        controllers_ = listing.controllers;
        const QSignalBlocker quiet(this);
        clear();
        for (const ToldController &told : controllers_)
            addItem(entryText(told));
    }
    {
        const QSignalBlocker quiet(this);
        for (std::size_t k = 0; k < controllers_.size(); ++k) {
            if (controllers_[k].attached.path == current_)
                setCurrentIndex(int(k));
        }
    }
    placeInWindow(true);
    if (!pendingChoice_.isEmpty()) {
        const QString wanted = pendingChoice_;
        pendingChoice_.clear();
        choosingAtStart_ = !rememberedTried_;
        if (!choose(wanted))
            diag("--device %s: no controller with that path or ID is attached\n",
                 wanted.toLocal8Bit().constData());
        choosingAtStart_ = false;
        rememberedTried_ = true;
    } else if (!rememberedTried_) {
        rememberedTried_ = true;
        choosingAtStart_ = true;
        preferRemembered();
        choosingAtStart_ = false;
    }
}

void ControllerChooser::placeInWindow(bool shown)
{
    QWidget *window = parentWidget();
    if (window == nullptr || shown == placed_) {
        if (caption_ != nullptr)
            caption_->setVisible(shown);
        setVisible(shown);
        return;
    }
    // A band of its own under everything else: the window grows by it, and
    // nothing of the form moves.
    const int band = sizeHint().height() + 8;
    QSize size = window->size();
    size.rheight() += shown ? band : -band;
    window->setFixedSize(size);
    // A combo box is known to a screen reader by its current item (the ID
    // here) unless a label names it, so the band has one.
    if (caption_ == nullptr) {
        caption_ = new QLabel(tr("Controller:"), window);
        caption_->setObjectName(QStringLiteral("controllerChooserLabel"));
        caption_->setBuddy(this);
    }
    if (shown) {
        const int captionWidth = caption_->sizeHint().width();
        caption_->setGeometry(6, size.height() - band + 4, captionWidth, band - 8);
        setGeometry(12 + captionWidth, size.height() - band + 4, size.width() - 18 - captionWidth,
                    band - 8);
    }
    caption_->setVisible(shown);
    setVisible(shown);
    placed_ = shown;
}

void ControllerChooser::preferRemembered()
{
    const QString id = rememberedControllerId();
    if (id.isEmpty())
        return;
    for (const ToldController &told : controllers_) {
        if (QString::fromStdString(told.id) == id && told.attached.path != current_) {
            current_ = told.attached.path;
            emit switchRequested(QString::fromStdString(told.attached.path));
            return;
        }
    }
}

void ControllerChooser::pickedByUser(int index)
{
    if (index < 0 || std::size_t(index) >= controllers_.size())
        return;
    const ToldController &told = controllers_[std::size_t(index)];
    if (told.attached.path == current_)
        return;
    rememberControllerId(QString::fromStdString(told.id));
    current_ = told.attached.path;
    emit switchRequested(QString::fromStdString(told.attached.path));
}

bool ControllerChooser::choose(const QString &pathOrId)
{
    if (controllers_.empty()) {
        // Not read yet: the choice is made once the list is there.
        pendingChoice_ = pathOrId;
        refresh();
        return true;
    }
    const std::string wanted = pathOrId.toStdString();
    for (std::size_t k = 0; k < controllers_.size(); ++k) {
        const ToldController &told = controllers_[k];
        if (told.attached.hasPath(wanted) || (!told.id.empty() && told.id == wanted)) {
            {
                const QSignalBlocker quiet(this);
                setCurrentIndex(int(k));
            }
            pickedByUser(int(k));
            return true;
        }
    }
    return false;
}

#include "moc_ControllerChooser.cpp"
