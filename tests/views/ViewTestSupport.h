#pragma once

#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "sim/SimController.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

inline ControllerState &state() { return ControllerState::instance(); }

constexpr std::uint8_t kCmdReadTouches = 0x51;

// The simulator's frames: raw TX t, RX r reads (7t + 3r + 40) mod 256; the
// threshold frame ((t + 2r) mod 26) - 3 with both counted from 1.
inline int rawPattern(int t, int r) { return (7 * t + 3 * r + 40) % 256; }
inline int thresholdPattern(int t, int r) { return (t + 2 * r) % 26 - 3; }

// Runs the test's own events (results handed back, timers) until `done`.
inline void processEventsUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The views hand their commands to the controller thread, which owns the
// link and the record: a test reads or prepares the record there too.
template <class Work>
auto onController(Work work) -> decltype(work())
{
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        ControllerThread::instance().runAndWait(work);
    } else {
        Result result{};
        ControllerThread::instance().runAndWait([&] { result = work(); });
        return result;
    }
}

// Lets the controller thread finish everything asked so far and hands each
// result to its view.
inline void settle() { EXPECT_TRUE(ControllerThread::instance().waitIdle()) << "controller busy"; }

// Makes the simulated controller answer ReadCalibration with the step and
// the progress the test sets, instead of running through its own targets.
class ScriptedCalibration {
public:
    // Adds the answer to the reply hook of `config` (before the reset).
    void install(SimConfig &config)
    {
        auto reported = reported_;
        SimReplyHook earlier = config.replyOverride;
        config.replyOverride = [reported, earlier](std::uint8_t command, int fetchIndex,
                                                   SimReport &reply) {
            if (earlier)
                earlier(command, fetchIndex, reply);
            if (command != kCmdReadCalibration || !reported->active)
                return;
            const int progress = reported->progress;
            reply[1] = static_cast<std::uint8_t>(reported->step.load());
            reply[2] = static_cast<std::uint8_t>(progress >> 8);
            reply[3] = static_cast<std::uint8_t>(progress);
        };
    }
    void report(int step, int progress)
    {
        reported_->step = step;
        reported_->progress = progress;
        reported_->active = true;
    }

private:
    static constexpr std::uint8_t kCmdReadCalibration = 0x54;
    struct Reported {
        std::atomic<bool> active{false};
        std::atomic<int> step{0};
        std::atomic<int> progress{0};
    };
    std::shared_ptr<Reported> reported_ = std::make_shared<Reported>();
};

// A colour no view ever paints, so an untouched pixel is told apart from a
// black or grey cell.
inline QColor untouched() { return QColor(10, 200, 30); }

// Paints a view the way its paint handler would, into an image.
template <class View>
QImage renderView(View &view, QSize size = QSize(830, 685))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(untouched());
    QPainter painter(&image);
    view.paintView(painter);
    painter.end();
    return image;
}

inline QColor grey(int v) { return QColor(v, v, v); }
inline QColor pixel(const QImage &image, int x, int y) { return image.pixelColor(x, y); }

// A touch dot: the 16 x 16 disk fills x from centre - 8 to centre + 7 on its
// middle row and y from centre - 7 to centre + 7 on its middle column.
inline void expectDotAt(const QImage &image, int cx, int cy)
{
    const QColor red(255, 0, 0);
    EXPECT_EQ(image.pixelColor(cx, cy), red) << "centre " << cx << "," << cy;
    EXPECT_EQ(image.pixelColor(cx - 8, cy), red) << "left edge";
    EXPECT_NE(image.pixelColor(cx - 9, cy), red) << "left of the dot";
    EXPECT_EQ(image.pixelColor(cx + 7, cy), red) << "right edge";
    EXPECT_NE(image.pixelColor(cx + 8, cy), red) << "right of the dot";
    EXPECT_EQ(image.pixelColor(cx, cy - 7), red) << "top edge";
    EXPECT_NE(image.pixelColor(cx, cy - 8), red) << "above the dot";
    EXPECT_EQ(image.pixelColor(cx, cy + 7), red) << "bottom edge";
    EXPECT_NE(image.pixelColor(cx, cy + 8), red) << "below the dot";
}

// The controls of a sensor view sit in the strip above the grid (which
// starts at y 70), inside the dialog and clear of each other. The grid's
// overlay (its words for the eye and for a screen reader) is the grid's own.
inline void expectControlsApartAboveTheGrid(const QWidget &view)
{
    QList<QWidget *> controls = view.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    controls.removeIf([](const QWidget *w) { return w->objectName() == QLatin1String("sensorGrid"); });
    EXPECT_FALSE(controls.isEmpty());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect place = controls[i]->geometry();
        const std::string name = controls[i]->metaObject()->className();
        EXPECT_TRUE(view.rect().contains(place)) << name << " leaves the dialog";
        EXPECT_LE(place.bottom(), 69) << name << " reaches into the grid";
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(place.intersects(controls[j]->geometry()))
                << name << " overlaps " << controls[j]->metaObject()->className();
    }
}

// The set-feature requests with this command byte, in the order sent.
inline std::vector<SimReport> requestsWith(const SimController &sim, std::uint8_t command)
{
    std::vector<SimReport> out;
    for (const SimReport &r : sim.setFeatureLog())
        if (r[1] == command)
            out.push_back(r);
    return out;
}

// The payload byte 2 of every request with this command.
inline std::vector<int> modesSent(const SimController &sim, std::uint8_t command)
{
    std::vector<int> out;
    for (const SimReport &r : requestsWith(sim, command))
        out.push_back(r[2]);
    return out;
}
