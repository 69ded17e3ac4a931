#include "config/SettingsFile.h"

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

TEST_F(SettingsFileTest, NonAsciiKeyBytesStayAsTheyAre)
{
    SettingsFile settings(write("k\xe9y=v\n"));
    EXPECT_EQ(settings.value("K\xe9Y"), "v");
}

} // namespace
