#pragma once

#include "dialogs/ModalRunner.h"
#include "link/ControllerThread.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "update/ServerSettings.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a dialog run through runModal looked like when it came up.
struct ShownDialog {
    std::string className;
    std::string title;
    std::string text;  // message boxes only
    int buttons = 0;   // message boxes only: QMessageBox::StandardButtons
    bool hasParent = false;
    QPoint position;
};

// A fixture for either program's main window. Every test runs in a fresh
// working directory (the window reads its settings and "logo.jpg" and writes
// "VeC.log" there) against a freshly reset simulator that starts as `world`.
// Dialogs are recorded and closed at once; the firmware server is a port
// that refuses connections, so an update check ends quickly as a network
// error.
template <typename Window> class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(const SimConfig &world = SimConfig{}) : world_(world) {}

    void SetUp() override
    {
        ASSERT_TRUE(workDir_.isValid());
        previousDir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workDir_.path()));
        startWorld(world_);
        setServerSettingsLookup([](const std::string &key) -> std::string {
            return key == "FW_SERVER_HOST" ? "127.0.0.1:9" : std::string();
        });
        setModalHook([this](QDialog &dialog) {
            ShownDialog shown;
            shown.className = dialog.metaObject()->className();
            shown.title = dialog.windowTitle().toStdString();
            shown.hasParent = dialog.parent() != nullptr;
            shown.position = dialog.pos();
            if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
                shown.text = box->text().toStdString();
                shown.buttons = int(box->standardButtons());
            }
            dialogs.push_back(shown);
            dialog.reject();
        });
    }

    void TearDown() override
    {
        window.reset();
        setModalHook({});
        setServerSettingsLookup({});
        QDir::setCurrent(previousDir_);
    }

    void startWorld(const SimConfig &config) { resetWorld(config); }

    Window &openWindow()
    {
        window = std::make_unique<Window>();
        // Tests drive the polls themselves.
        window->statusPollTimer()->stop();
        settle();
        return *window;
    }

    // The window talks to the controller through the controller thread:
    // waits until everything it asked for has run and every result has
    // reached the window.
    static void settle() { ASSERT_TRUE(ControllerThread::instance().waitIdle()); }

    template <typename T> T *widget(const char *name) const
    {
        T *w = window->template findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The requests with this command byte the simulated controller received
    // since the transfer log was last cleared.
    static std::vector<SimReport> sent(std::uint8_t command)
    {
        std::vector<SimReport> out;
        for (const SimReport &r : simController().setFeatureLog())
            if (r[1] == command)
                out.push_back(r);
        return out;
    }

    static bool showsImage(const QLabel *label, const char *resource)
    {
        const QPixmap shown = label->pixmap();
        return !shown.isNull() &&
               shown.toImage() == QPixmap(QString::fromLatin1(resource)).toImage();
    }

    QString workPath(const char *name) const { return workDir_.filePath(QString::fromLatin1(name)); }

    std::unique_ptr<Window> window;
    std::vector<ShownDialog> dialogs;

private:
    SimConfig world_;
    QTemporaryDir workDir_;
    QString previousDir_;
};
