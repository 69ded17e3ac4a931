// An Escape held down before a view opened (a key sent to a window that
// closed before its release, which the X server then repeats for ever) must
// not close the view the moment it opens; a fresh Escape still does.
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/CalibrateArea.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

struct HeldEscapeCase {
    const char *name;
    std::function<std::unique_ptr<QDialog>(QWidget &mainWindow)> open;
};

class HeldEscape : public ::testing::TestWithParam<HeldEscapeCase> {
protected:
    void SetUp() override { resetWorld(); }
    void TearDown() override { settle(); }

    // What the X server delivers for a held key: a release and a press of
    // the same time stamp; Qt marks the press as a repeat only when nothing
    // came between them in its queue.
    static void repeat(QWidget &view, quint64 at, bool markedAsRepeat)
    {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        release.setTimestamp(at);
        QApplication::sendEvent(&view, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(),
                        markedAsRepeat);
        press.setTimestamp(at);
        QApplication::sendEvent(&view, &press);
    }
};

TEST_P(HeldEscape, OnlyAFreshEscapeClosesTheView)
{
    QWidget mainWindow;
    std::unique_ptr<QDialog> view = GetParam().open(mainWindow);
    view->show();
    ASSERT_TRUE(view->isVisible());

    repeat(*view, 1000, true);
    EXPECT_TRUE(view->isVisible()) << "a repeat marked as one";
    repeat(*view, 1040, false);
    EXPECT_TRUE(view->isVisible()) << "a repeat told by its time stamp";

    QKeyEvent fresh(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    fresh.setTimestamp(2000);
    QApplication::sendEvent(view.get(), &fresh);
    EXPECT_FALSE(view->isVisible());
}

// Keys posted with XSendEvent (xdotool --window to a window without the
// focus) carry no time: a release and a later press of that kind are two
// presses, not one key held down.
TEST_P(HeldEscape, KeysWithoutATimeAreNeverARepeat)
{
    QWidget mainWindow;
    std::unique_ptr<QDialog> view = GetParam().open(mainWindow);
    view->show();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    release.setTimestamp(0);
    QApplication::sendEvent(view.get(), &release);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    press.setTimestamp(0);
    QApplication::sendEvent(view.get(), &press);
    EXPECT_FALSE(view->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Views, HeldEscape,
    ::testing::Values(
        HeldEscapeCase{"Graph", [](QWidget &) { return std::make_unique<Graph>(); }},
        HeldEscapeCase{"RawGraph", [](QWidget &) { return std::make_unique<RawGraph>(); }},
        HeldEscapeCase{"Calibrate",
                       [](QWidget &mainWindow) {
                           auto area = std::make_unique<CalibrateArea>(&mainWindow);
                           area->calStart();
                           return std::unique_ptr<QDialog>(std::move(area));
                       }}),
    [](const ::testing::TestParamInfo<HeldEscapeCase> &info) { return info.param.name; });

} // namespace
