#include "tests/support/TestIsolation.h"

#include "link/ControllerLock.h"
#include "link/ControllerLockName.h"
#include "sim/SimConfig.h"
#include "sim/SimConfigFile.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Ten digits: a leading 9, the process ID (at most seven digits on Linux)
// and two for the controllers of a bench. No two running processes share
// one, and none meets the eight-digit ID a demo program has by default.
std::string idBase()
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "9%07d00", static_cast<int>(::getpid()) % 10000000);
    return digits;
}

bool namesId(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed().toUpper() == "SIM_ID")
            return true;
    }
    return false;
}

}  // namespace

std::string testControllerId(int k) { return simIdPlus(idBase(), k); }

QByteArray withTestControllerId(const QByteArray &text)
{
    if (namesId(text))
        return text;
    QByteArray result = text;
    if (!result.isEmpty() && !result.endsWith('\n'))
        result += '\n';
    return result + "SIM_ID=" + QByteArray::fromStdString(testControllerId()) + "\n";
}

void giveTestControllerId(const QString &folder)
{
    QFile file(QDir(folder).filePath("ctrlsim.conf"));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    file.close();
    const QByteArray wanted = withTestControllerId(text);
    if (wanted == text)
        return;
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(wanted);
}

TestIsolation::TestIsolation()
{
    setSimDefaultId(testControllerId());
    // Both variables, so that the guard is private whichever of them the
    // window programs keep it under. The folder is made with mode 0700, as a
    // runtime folder must be.
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ctrltool-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
        folder_ = pattern;
        ::setenv("TMPDIR", folder_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
}

TestIsolation::~TestIsolation()
{
    for (int k = 0; k < kOwnControllerIds; ++k) {
        const std::string lock = systemLockFile("sim-" + testControllerId(k));
        std::remove(lock.c_str());
        std::remove(ControllerLock::turnstilePath(lock).c_str());
    }
    if (!folder_.empty())
        QDir(QString::fromStdString(folder_)).removeRecursively();
}
