/*
 * Tests the edge-enhancement settings: parseEdgeInteger reading a leading decimal int32 from text,
 * checkEdgeValue accepting or explaining a value for a name, the ControllerState fields those
 * names map to, and exporting those fields to a file. Every test shares the ControllerState
 * singleton, so the fixtures call resetWorld in SetUp and setFields loads known values before each
 * check. Export tests write into a QTemporaryDir and compare both bytes and the folder listing, so
 * a leftover temporary file fails them. FileSizeLimit makes writes fail part way, showing that a
 * failed export leaves the earlier file as it was.
 */
#include "config/EdgeParameters.h"
#include "settings/SettingsFile.h"
#include "link/ControllerState.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Gives "<unreadable>" when the file cannot be opened, so a missing file compares unequal to any
// expected content instead of stopping the test.
std::string readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

// On failure the ASSERTs end only this helper; the calling test carries on and fails later on its
// own checks.
void writeBytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

// Writes the singleton's fields directly rather than through setEdgeValue, so each test starts
// from values that no parsing has touched; the argument order matches edgeParameterNames.
void setFields(std::uint8_t enable, std::uint8_t left, std::uint8_t right, std::uint8_t top,
               std::uint8_t bottom)
{
    ControllerState &state = ControllerState::instance();
    state.edgeEnable = enable;
    state.edgeLeft = left;
    state.edgeRight = right;
    state.edgeTop = top;
    state.edgeBottom = bottom;
}

// ---------------------------------------------------------------- conversion

struct ConversionCase {
    const char *label;
    std::string text;
    // Empty where no digits follow the optional whitespace and sign, or where the number lies
    // outside int32.
    std::optional<std::int32_t> expected;
};

class EdgeConversion : public testing::TestWithParam<ConversionCase> {};

// The cases show the rule: skip leading whitespace, take at most one sign, then read digits up to
// the first non-digit, so "0x10" stops at the x and gives 0, and "3.9" gives 3.
TEST_P(EdgeConversion, ReadsLeadingNumber)
{
    EXPECT_EQ(parseEdgeInteger(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EdgeConversion,
    testing::Values(
        ConversionCase{"plain", "7", 7},
        ConversionCase{"leading_spaces", "  7", 7},
        ConversionCase{"leading_tab_newline_cr", "\t\r\n\v\f 9", 9},
        ConversionCase{"plus_sign", "+5", 5},
        ConversionCase{"minus_sign", "-1", -1},
        ConversionCase{"trailing_letters", "42abc", 42},
        ConversionCase{"trailing_space", "42 ", 42},
        ConversionCase{"leading_zeros", "0005", 5},
        ConversionCase{"hex_prefix_stops_at_x", "0x10", 0},
        ConversionCase{"decimal_point_stops", "3.9", 3},
        ConversionCase{"largest_int32", "2147483647", 2147483647},
        ConversionCase{"smallest_int32", "-2147483648", std::int32_t{-2147483647 - 1}},
        ConversionCase{"letters_only", "abc", std::nullopt},
        ConversionCase{"empty", "", std::nullopt},
        ConversionCase{"spaces_only", "   ", std::nullopt},
        ConversionCase{"lone_plus", "+", std::nullopt},
        ConversionCase{"lone_minus", "-", std::nullopt},
        ConversionCase{"space_after_sign", "- 3", std::nullopt},
        ConversionCase{"two_signs", "+-3", std::nullopt},
        ConversionCase{"one_past_int32", "2147483648", std::nullopt},
        ConversionCase{"one_below_int32", "-2147483649", std::nullopt},
        // 2^32 + 44: a conversion that wraps at 32 bits would accept 44.
        ConversionCase{"wraps_to_44_at_32_bits", "4294967340", std::nullopt},
        ConversionCase{"twenty_digits", "99999999999999999999", std::nullopt}),
    [](const testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- check

struct CheckCase {
    const char *label;
    std::string name;
    std::string text;
    bool accepted;
    // Empty whenever the value is accepted.
    std::string message;
};

// The exact wording checkEdgeValue must return; kEdgeNotANumberMessage comes from the header and
// covers text that has no readable number.
const std::string kEnableMessage = "Integer range from 0 or 1";
const std::string kEdgeMessage = "Integer range from 0 to 100";

class EdgeCheckValue : public testing::TestWithParam<CheckCase> {};

TEST_P(EdgeCheckValue, AcceptsOrExplains)
{
    // The range is checked on the full int32, so 257 is refused rather than taken as 1 after
    // wrapping, while any name that is not exactly one of the five, by case or by padding, is
    // accepted with no message.
    const EdgeCheck check = checkEdgeValue(GetParam().name, GetParam().text);
    EXPECT_EQ(check.accepted, GetParam().accepted);
    EXPECT_EQ(check.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    NamesAndValues, EdgeCheckValue,
    testing::Values(
        CheckCase{"enable_0", "EDGE_ENHANCE_ENABLE", "0", true, ""},
        CheckCase{"enable_1", "EDGE_ENHANCE_ENABLE", "1", true, ""},
        CheckCase{"enable_2", "EDGE_ENHANCE_ENABLE", "2", false, kEnableMessage},
        CheckCase{"enable_minus_1", "EDGE_ENHANCE_ENABLE", "-1", false, kEnableMessage},
        CheckCase{"enable_257_is_not_1_mod_256", "EDGE_ENHANCE_ENABLE", "257", false, kEnableMessage},
        CheckCase{"left_0", "EDGE_ENHANCE_LEFT", "0", true, ""},
        CheckCase{"left_100", "EDGE_ENHANCE_LEFT", "100", true, ""},
        CheckCase{"left_101", "EDGE_ENHANCE_LEFT", "101", false, kEdgeMessage},
        CheckCase{"left_minus_5", "EDGE_ENHANCE_LEFT", "-5", false, kEdgeMessage},
        CheckCase{"left_150", "EDGE_ENHANCE_LEFT", "150", false, kEdgeMessage},
        CheckCase{"right_100", "EDGE_ENHANCE_RIGHT", "100", true, ""},
        CheckCase{"right_101", "EDGE_ENHANCE_RIGHT", "101", false, kEdgeMessage},
        CheckCase{"top_40_letters", "EDGE_ENHANCE_TOP", "40abc", true, ""},
        CheckCase{"top_356_is_not_100_mod_256", "EDGE_ENHANCE_TOP", "356", false, kEdgeMessage},
        CheckCase{"bottom_0", "EDGE_ENHANCE_BOTTOM", "0", true, ""},
        CheckCase{"bottom_minus_1", "EDGE_ENHANCE_BOTTOM", "-1", false, kEdgeMessage},
        CheckCase{"bottom_05", "EDGE_ENHANCE_BOTTOM", "05", true, ""},
        CheckCase{"enable_letters", "EDGE_ENHANCE_ENABLE", "on", false, kEdgeNotANumberMessage},
        CheckCase{"left_empty", "EDGE_ENHANCE_LEFT", "", false, kEdgeNotANumberMessage},
        CheckCase{"right_lone_sign", "EDGE_ENHANCE_RIGHT", "-", false, kEdgeNotANumberMessage},
        CheckCase{"top_beyond_32_bits", "EDGE_ENHANCE_TOP", "4294967340", false,
                  kEdgeNotANumberMessage},
        CheckCase{"unknown_name_any_value", "EDGE_ENHANCE_MIDDLE", "oops", true, ""},
        CheckCase{"unknown_name_out_of_range", "THRESHOLD", "5000", true, ""},
        CheckCase{"names_are_case_sensitive", "edge_enhance_left", "150", true, ""},
        CheckCase{"names_are_not_trimmed", " EDGE_ENHANCE_LEFT", "150", true, ""}),
    [](const testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- fields

class EdgeFields : public testing::Test {
protected:
    // resetWorld returns the shared state to its starting point, because the singleton outlives
    // each test.
    void SetUp() override { resetWorld(); }
};

TEST_F(EdgeFields, NamesComeInFileOrder)
{
    // This is also the order in which the export writes its lines.
    const std::vector<std::string> expected = {"EDGE_ENHANCE_ENABLE", "EDGE_ENHANCE_LEFT",
                                               "EDGE_ENHANCE_RIGHT", "EDGE_ENHANCE_TOP",
                                               "EDGE_ENHANCE_BOTTOM"};
    EXPECT_EQ(edgeParameterNames(), expected);
}

TEST_F(EdgeFields, EachNameReadsAndWritesItsOwnField)
{
    ControllerState &state = ControllerState::instance();
    // Pointers to members listed in the same order as the names, so index i of one matches index i
    // of the other.
    const std::vector<std::uint8_t ControllerState::*> fields = {
        &ControllerState::edgeEnable, &ControllerState::edgeLeft, &ControllerState::edgeRight,
        &ControllerState::edgeTop, &ControllerState::edgeBottom};
    const std::vector<std::string> &names = edgeParameterNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Resets all five fields each pass, so field j still holds 11 + j unless name i wrote to
        // it; 77 lies in the 0 to 100 range and stands out from the other values.
        setFields(11, 12, 13, 14, 15);
        state.setEdgeValue(names[i], "77");
        for (std::size_t j = 0; j < fields.size(); ++j)
            EXPECT_EQ(static_cast<int>(state.*fields[j]), i == j ? 77 : static_cast<int>(11 + j))
                << "field " << j;
        // edgeValueText gives back the text form of whatever setEdgeValue stored.
        EXPECT_EQ(state.edgeValueText(names[i]), "77");
    }
}

TEST_F(EdgeFields, ValueTextIsUnsignedDecimal)
{
    ControllerState &state = ControllerState::instance();
    // 200 and 255 are above the signed 8-bit range, so their text proves the fields are printed as
    // unsigned.
    setFields(0, 200, 255, 5, 100);
    EXPECT_EQ(state.edgeValueText("EDGE_ENHANCE_ENABLE"), "0");
    EXPECT_EQ(state.edgeValueText("EDGE_ENHANCE_LEFT"), "200");
    EXPECT_EQ(state.edgeValueText("EDGE_ENHANCE_RIGHT"), "255");
    EXPECT_EQ(state.edgeValueText("EDGE_ENHANCE_TOP"), "5");
    EXPECT_EQ(state.edgeValueText("EDGE_ENHANCE_BOTTOM"), "100");
    // Unknown or wrongly cased names give "N/A" rather than a number.
    EXPECT_EQ(state.edgeValueText("EDGE_ENHANCE_MIDDLE"), "N/A");
    EXPECT_EQ(state.edgeValueText("edge_enhance_left"), "N/A");
}

struct StoreCase {
    const char *label;
    std::string text;
    // The byte expected in edgeTop after storing text, starting from 30.
    std::uint8_t stored;
};

class EdgeStore : public testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override { resetWorld(); }
};

// setEdgeValue wraps where checkEdgeValue refuses: "300" stores 300 - 256 = 44, and "-1" stores
// 255.
TEST_P(EdgeStore, KeepsLowEightBits)
{
    ControllerState &state = ControllerState::instance();
    setFields(1, 10, 20, 30, 40);
    state.setEdgeValue("EDGE_ENHANCE_TOP", GetParam().text);
    EXPECT_EQ(state.edgeTop, GetParam().stored);
}

// Texts that are no number keep the field as it was (30).
INSTANTIATE_TEST_SUITE_P(
    Texts, EdgeStore,
    testing::Values(StoreCase{"digits_then_letters", "40abc", 40},
                    StoreCase{"leading_space_and_zero", " 05", 5},
                    StoreCase{"modulo_256", "300", 44},
                    StoreCase{"minus_one_wraps", "-1", 255},
                    StoreCase{"letters_keep_field", "abc", 30},
                    StoreCase{"empty_keeps_field", "", 30},
                    StoreCase{"beyond_32_bits_keeps_field", "4294967340", 30}),
    [](const testing::TestParamInfo<StoreCase> &info) { return std::string(info.param.label); });

// Neither the unknown name nor the lowercase spelling of a real one changes any of the five fields
// set just above.
TEST_F(EdgeFields, UnknownNameStoresNothing)
{
    ControllerState &state = ControllerState::instance();
    setFields(1, 10, 20, 30, 40);
    state.setEdgeValue("EDGE_ENHANCE_MIDDLE", "5");
    state.setEdgeValue("edge_enhance_top", "5");
    EXPECT_EQ(state.edgeEnable, 1);
    EXPECT_EQ(state.edgeLeft, 10);
    EXPECT_EQ(state.edgeRight, 20);
    EXPECT_EQ(state.edgeTop, 30);
    EXPECT_EQ(state.edgeBottom, 40);
}

// ---------------------------------------------------------------- export

const std::string kExportedFile = "EDGE_ENHANCE_ENABLE = 1\r\n"
                                  "EDGE_ENHANCE_LEFT = 10\r\n"
                                  "EDGE_ENHANCE_RIGHT = 20\r\n"
                                  "EDGE_ENHANCE_TOP = 30\r\n"
                                  "EDGE_ENHANCE_BOTTOM = 40\r\n";

class EdgeExport : public testing::Test {
protected:
    void SetUp() override
    {
        resetWorld();
        ASSERT_TRUE(dir.isValid());
    }
    // A full path inside the temporary folder.
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // encodeName gives the path in the file system's encoding, as the std::string that
    // exportEdgeValues and SettingsFile take.
    static std::string local(const QString &path) { return QFile::encodeName(path).toStdString(); }
    QStringList entries() const
    {
        // Hidden entries are listed too, so a leftover dot-named temporary file would show up.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

TEST_F(EdgeExport, WritesFiveCrLfLinesAndNothingElse)
{
    setFields(1, 10, 20, 30, 40);
    // A true result means the whole file was written.
    EXPECT_TRUE(ControllerState::instance().exportEdgeValues(local(path("edge.conf"))));
    EXPECT_EQ(readBytes(path("edge.conf")), kExportedFile);
}

TEST_F(EdgeExport, ReplacesAnExistingFileWhole)
{
    // 501 bytes, longer than the export, so a write that did not truncate would leave a tail of
    // x's behind the new lines.
    writeBytes(path("edge.conf"), std::string(500, 'x') + "\n");
    setFields(1, 10, 20, 30, 40);
    ControllerState::instance().exportEdgeValues(local(path("edge.conf")));
    EXPECT_EQ(readBytes(path("edge.conf")), kExportedFile);
    // Only the target is listed, so no temporary file was left behind.
    EXPECT_EQ(entries(), QStringList{"edge.conf"});
}

TEST_F(EdgeExport, ReadsBackThroughTheSettingsReader)
{
    // 0 and 255 test both ends of the byte range when read back.
    setFields(0, 255, 7, 100, 42);
    ControllerState::instance().exportEdgeValues(local(path("round.conf")));
    // The file is read back through the same settings reader that loads configurations.
    const SettingsFile file(local(path("round.conf")));
    const std::map<std::string, std::string> expected = {{"EDGE_ENHANCE_ENABLE", "0"},
                                                         {"EDGE_ENHANCE_LEFT", "255"},
                                                         {"EDGE_ENHANCE_RIGHT", "7"},
                                                         {"EDGE_ENHANCE_TOP", "100"},
                                                         {"EDGE_ENHANCE_BOTTOM", "42"}};
    EXPECT_EQ(file.entries(), expected);
}

TEST_F(EdgeExport, UncreatablePathsLeaveNothing)
{
    setFields(1, 10, 20, 30, 40);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A missing folder, a path that is itself a folder, and an empty path each make the export
    // return false.
    EXPECT_FALSE(ControllerState::instance().exportEdgeValues(local(path("missing/edge.conf"))));
    EXPECT_FALSE(ControllerState::instance().exportEdgeValues(local(path("folder"))));
    EXPECT_FALSE(ControllerState::instance().exportEdgeValues(""));
    // Nothing was created beside the folder or inside it by any of the three failed attempts.
    EXPECT_EQ(entries(), QStringList{"folder"});
    EXPECT_TRUE(QDir(path("folder")).isEmpty());
}

// A target whose folder takes no new entry but which can itself be
// rewritten. Root passes every permission check, so the folder refuses the
// temporary file another way: the target's name already is as long as a
// name may be, and any name made from it is too long.
TEST_F(EdgeExport, TargetWhoseFolderTakesNoTemporaryFileIsWrittenInPlace)
{
    // 250 e's plus ".conf" makes 255 characters, the usual longest name for one path component.
    const QString longest = QString(255 - 5, QLatin1Char('e')) + ".conf";
    writeBytes(dir.filePath(longest), "EDGE_ENHANCE_ENABLE = 0\r\n");
    setFields(1, 10, 20, 30, 40);
    EXPECT_TRUE(ControllerState::instance().exportEdgeValues(local(dir.filePath(longest))));
    EXPECT_EQ(readBytes(dir.filePath(longest)), kExportedFile);
    // The file was rewritten under its own name with no other entry left in the folder.
    EXPECT_EQ(entries(), QStringList{longest});
}

// Lowers the largest file this process may write, so a write fails part
// way as it would on a full disk. Root ignores file permissions, so this is
// the one failure every test machine can produce.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default, writing past RLIMIT_FSIZE sends SIGXFSZ, which ends the process; ignoring it
        // makes the write return an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        // Only the soft limit is lowered; active_ stays false if setrlimit refuses, and the test
        // checks it before relying on the limit.
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // Restores the limit before the signal handler, so no write under the lowered limit can
        // raise SIGXFSZ once the handler is back.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

TEST_F(EdgeExport, FailedWriteKeepsTheExistingFile)
{
    // Deliberately different from what the export writes, so any partial overwrite would show.
    const std::string previous = "EDGE_ENHANCE_ENABLE = 0\r\nEDGE_ENHANCE_LEFT = 99\r\n";
    writeBytes(path("keep.conf"), previous);
    setFields(1, 10, 20, 30, 40);
    {
        // Room for the first line of the export but not the whole file.
        FileSizeLimit limit(30);
        ASSERT_TRUE(limit.active());
        // The first line is 25 bytes and the second 24, so 49 bytes are past the 30-byte limit and
        // the write fails on the second line.
        EXPECT_FALSE(ControllerState::instance().exportEdgeValues(local(path("keep.conf"))));
        EXPECT_FALSE(ControllerState::instance().exportEdgeValues(local(path("new.conf"))));
    }
    // Content and listing together show the old file is whole and neither new.conf nor a temporary
    // file remains.
    EXPECT_EQ(readBytes(path("keep.conf")), previous);
    EXPECT_EQ(entries(), QStringList{"keep.conf"});
}

} // namespace
