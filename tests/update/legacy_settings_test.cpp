// A test program of its own: "kvctrl.conf" is read once per process, so the
// first read has to be the one this test looks at.
#include "app/MainDialog.h"
#include "sharing/ControllerThread.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "update/ServerSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

void writeSettings(const QByteArray &content)
{
    QFile file(QStringLiteral("kvctrl.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// The legacy program reads its server settings when its window is built, on
// the GUI thread, not when the first version check (on the check thread) or
// a firmware download (on the controller thread) asks for them: what the
// file says at start-up holds for the whole run.
TEST(LegacySettingsTest, KvctrlConfAsItWasWhenTheWindowWasBuiltHolds)
{
    QTemporaryDir workDir;
    ASSERT_TRUE(workDir.isValid());
    const QString previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir.path()));
    writeSettings("FW_SERVER_HOST = first.example.net:8443\n"
                  "FW_SERVER_USER = first\n"
                  "FW_IMAGE_MARKER = 00112233445566778899aabbccddeeff\n");

    SimConfig legacyController;
    legacyController.product = SimProduct::KVB;
    resetWorld(legacyController);
    auto window = std::make_unique<MainDialog>();
    // No poll, so no check either: nothing but the construction read the file.
    window->statusPollTimer()->stop();

    writeSettings("FW_SERVER_HOST = second.example.net\n"
                  "FW_SERVER_USER = second\n");
    const ServerSettings settings = readServerSettings();
    EXPECT_EQ(settings.host, "first.example.net:8443");
    EXPECT_EQ(settings.user, "first");
    const TrailerMarker marker{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(readImageMarker(), marker);

    EXPECT_TRUE(ControllerThread::instance().waitIdle());
    window.reset();
    QDir::setCurrent(previousDir);
}

} // namespace
