// What keeps test programs that run side by side apart: their simulated
// controllers' IDs, and the ctrlsim.conf files they hand to the programs
// they start.
#include "sim/SimConfig.h"
#include "tests/support/TestIsolation.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

TEST(TestControllerIds, AreThisProcesssOwnAndNeverTheDemoDefault)
{
    EXPECT_EQ(SimConfig{}.id, testControllerId(0)) << "the in-process simulator takes the first";
    std::set<std::string> ids;
    const std::string first = testControllerId(0);
    for (int k = 0; k < kOwnControllerIds; ++k) {
        const std::string id = testControllerId(k);
        ids.insert(id);
        // Only the last two digits move: k never carries into the digits
        // of the process ID, where another process's IDs start.
        ASSERT_EQ(id.size(), first.size()) << id;
        EXPECT_EQ(id.substr(0, id.size() - 2), first.substr(0, first.size() - 2)) << id;
        EXPECT_NE(id, kSimFactoryId);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kOwnControllerIds));
}

struct ConfCase {
    const char *name;
    QByteArray text;
    QByteArray expected;  // "{ID}" stands for this program's first ID
};

void PrintTo(const ConfCase &c, std::ostream *os) { *os << c.name; }

class ChildConf : public ::testing::TestWithParam<ConfCase> {};

TEST_P(ChildConf, GetsThisProgramsIdUnlessItNamesOne)
{
    const ConfCase &c = GetParam();
    QByteArray expected = c.expected;
    expected.replace("{ID}", QByteArray::fromStdString(testControllerId()));
    EXPECT_EQ(withTestControllerId(c.text).toStdString(), expected.toStdString());

    // The same for a file already in a program's working folder, and for
    // none at all.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    if (!c.text.isNull()) {
        QFile file(QDir(folder.path()).filePath("ctrlsim.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
    }
    giveTestControllerId(folder.path());
    QFile written(QDir(folder.path()).filePath("ctrlsim.conf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Confs, ChildConf,
    ::testing::Values(
        ConfCase{"None", QByteArray(), "SIM_ID={ID}\n"},
        ConfCase{"OtherKeys", "SIM_PRODUCT=KVB\n", "SIM_PRODUCT=KVB\nSIM_ID={ID}\n"},
        ConfCase{"LastLineUnended", "SIM_PRODUCT=KVB", "SIM_PRODUCT=KVB\nSIM_ID={ID}\n"},
        ConfCase{"NamesItsOwn", "SIM_ID=4242\nSIM_PRODUCT=KVA\n", "SIM_ID=4242\nSIM_PRODUCT=KVA\n"},
        // Keys are read case-insensitively and with spaces around them.
        ConfCase{"NamesItsOwnLoosely", "  sim_id = 4242\n", "  sim_id = 4242\n"},
        ConfCase{"ALongerKeyIsAnother", "SIM_IDS=4242\n", "SIM_IDS=4242\nSIM_ID={ID}\n"}),
    [](const ::testing::TestParamInfo<ConfCase> &info) { return info.param.name; });

TEST(TestRuntimeFolder, IsPrivateToThisProgram)
{
    // Where the window programs this test starts keep their one-copy guard.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const char *tmp = std::getenv("TMPDIR");
    ASSERT_NE(runtime, nullptr);
    ASSERT_NE(tmp, nullptr);
    EXPECT_STREQ(runtime, tmp);
    const QFileInfo folder(QString::fromLocal8Bit(runtime));
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions()) << "a runtime folder is its owner's alone";
    EXPECT_TRUE(folder.fileName().startsWith("ctrltool-test-")) << runtime;
}

} // namespace
