#include "settings/SettingsFile.h"
#include "tests/support/EndlessFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    std::string write(const std::string &bytes)
    {
        const std::string path = dir.filePath("kvctrl.conf").toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(SettingsFileTest, MissingFileGivesEmptyValues)
{
    SettingsFile settings(dir.filePath("absent.conf").toStdString());
    EXPECT_TRUE(settings.entries().empty());
    EXPECT_EQ(settings.value("CUSTOMER"), "");
}

TEST_F(SettingsFileTest, KeyIsUpperCasedAndBothSidesTrimmedCrLfIncluded)
{
    SettingsFile settings(write("customer = two words \r\n"));
    ASSERT_EQ(settings.entries().size(), 1u);
    EXPECT_EQ(settings.value("CUSTOMER"), "two words");
    // Lookups trim but never upper-case: callers ask in upper case.
    EXPECT_EQ(settings.value("  CUSTOMER \t"), "two words");
    EXPECT_EQ(settings.value("customer"), "");
}

TEST_F(SettingsFileTest, LineRules)
{
    SettingsFile settings(write("URL=a=b=c\n"
                                "\n"
                                "just a comment line\n"
                                "#X=1\n"
                                "CUSTOMER=first\n"
                                "Customer=second\n"
                                "EMPTY=\n"
                                "tab\tkey\t=\tvalue with\ttab\t\n"
                                "LAST=no newline at end"));
    EXPECT_EQ(settings.value("URL"), "a=b=c");
    EXPECT_EQ(settings.value("#X"), "1");
    EXPECT_EQ(settings.value("CUSTOMER"), "second");
    EXPECT_EQ(settings.value("EMPTY"), "");
    EXPECT_EQ(settings.entries().count("EMPTY"), 1u);
    EXPECT_EQ(settings.value("TAB\tKEY"), "value with\ttab");
    EXPECT_EQ(settings.value("LAST"), "no newline at end");
    EXPECT_EQ(settings.entries().size(), 6u);
}

TEST_F(SettingsFileTest, NinetyNineCharactersAreReadAHundredEndTheReading)
{
    const std::string key99 = "A=" + std::string(97, 'x');
    const std::string key100 = "B=" + std::string(98, 'y');
    ASSERT_EQ(key99.size(), 99u);
    ASSERT_EQ(key100.size(), 100u);

    SettingsFile settings(write(key99 + "\r\n" + key100 + "\nC=after\n"));
    EXPECT_EQ(settings.value("A"), std::string(97, 'x'));
    EXPECT_EQ(settings.value("B"), "");
    EXPECT_EQ(settings.value("C"), "") << "entries after an over-long line are not read";
}

struct LineEndCase {
    const char *name;
    std::string afterLine; // what follows 99 characters of "A=xx..."
    bool read;
};

class SettingsFileLineEnd : public SettingsFileTest,
                            public ::testing::WithParamInterface<LineEndCase> {};

// The CR of a CR LF end does not count towards the 99 characters; any other
// hundredth character does.
TEST_P(SettingsFileLineEnd, HundredthCharacterDecides)
{
    const std::string line99 = "A=" + std::string(97, 'x');
    SettingsFile settings(write("Z=before\n" + line99 + GetParam().afterLine));
    EXPECT_EQ(settings.value("Z"), "before");
    EXPECT_EQ(settings.value("A"), GetParam().read ? std::string(97, 'x') : "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SettingsFileLineEnd,
    ::testing::Values(LineEndCase{"CrLf", "\r\n", true}, LineEndCase{"CrAtEndOfFile", "\r", true},
                      LineEndCase{"EndOfFile", "", true},
                      LineEndCase{"CrThenText", "\rx\n", false},
                      LineEndCase{"HundredthCharacter", "y\r\n", false}),
    [](const auto &info) { return std::string(info.param.name); });

// A file without line breaks, or a device picked as a parameter file, must
// not be read to its end before the length limit applies.
TEST_F(SettingsFileTest, ReadingStopsSoonAfterTheLimitOfAnEndlessLine)
{
    EndlessFile endless("CUSTOMER=shop\nA=", 'x', 32u << 20);
    SettingsFile settings(endless.path());
    EXPECT_EQ(settings.value("CUSTOMER"), "shop");
    EXPECT_EQ(settings.value("A"), "");
    EXPECT_LT(endless.bytesTaken(), 1u << 20);
}

TEST_F(SettingsFileTest, NonAsciiKeyBytesStayAsTheyAre)
{
    SettingsFile settings(write("k\xe9y=v\n"));
    EXPECT_EQ(settings.value("K\xe9Y"), "v");
}

} // namespace
