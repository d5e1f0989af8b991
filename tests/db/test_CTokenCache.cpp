#include "db/CTokenCache.h"

#include "tests/db/TokenTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using tokentest::TempFolder;

TEST(CTokenCache, FormatsFloatsLikePrintfG)
{
    struct Case
    {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{0.1234567, "0.123457"}, Case{0.0, "0"}, Case{-2.5, "-2.5"}, Case{100000.0, "100000"},
                          Case{1e6, "1e+06"}, Case{1e-5, "1e-05"}, Case{123456789.0, "1.23457e+08"},
                          Case{static_cast<float>(0.1), "0.1"}}) {
        EXPECT_EQ(CTokenCache::formatFloat(c.value), c.text) << c.value;
    }
}

TEST(CTokenCache, SerializesTheIndentedDocumentInNameOrder)
{
    const TokenMap tokens = {
        {"Z_TEXT", tagTokenValue{"d\xC3\xA6", TOKEN_TEXT, 0, 0.0, "it's \xC3\xB8"}},
        {"A_FLOAT", tagTokenValue{"", TOKEN_FLOAT, 0, 0.1234567, ""}},
        {"M_INT", tagTokenValue{"count", TOKEN_INTEGER, -3, 0.0, ""}},
    };
    const QByteArray json = CTokenCache::serialize(tokens, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(json.toStdString(), "{\n"
                                  "    \"lastsave\": \"20240102_030405\",\n"
                                  "    \"tokens\": [\n"
                                  "        {\n"
                                  "            \"Descr\": \"\",\n"
                                  "            \"Name\": \"A_FLOAT\",\n"
                                  "            \"Type\": 1,\n"
                                  "            \"Value\": \"0.123457\"\n"
                                  "        },\n"
                                  "        {\n"
                                  "            \"Descr\": \"count\",\n"
                                  "            \"Name\": \"M_INT\",\n"
                                  "            \"Type\": 2,\n"
                                  "            \"Value\": \"-3\"\n"
                                  "        },\n"
                                  "        {\n"
                                  "            \"Descr\": \"d\xC3\xA6\",\n"
                                  "            \"Name\": \"Z_TEXT\",\n"
                                  "            \"Type\": 3,\n"
                                  "            \"Value\": \"it's \xC3\xB8\"\n"
                                  "        }\n"
                                  "    ],\n"
                                  "    \"version\": \"1\"\n"
                                  "}\n");
}

TEST(CTokenCache, ParsesWhatItWritesAndReadsFloatsBackAtSixDigits)
{
    const TokenMap written = {
        {"A_FLOAT", tagTokenValue{"f", TOKEN_FLOAT, 0, 0.1234567, ""}},
        {"M_INT", tagTokenValue{"", TOKEN_INTEGER, 2147483647, 0.0, ""}},
        {"Z_TEXT", tagTokenValue{"", TOKEN_TEXT, 0, 0.0, "a \"quoted\" \xC3\xA6 text"}},
    };
    TokenMap read;
    ASSERT_EQ(CTokenCache::parse(CTokenCache::serialize(written, QDateTime::currentDateTime()), read),
              CTokenCache::Parse::Ok);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_DOUBLE_EQ(read["A_FLOAT"].floatValue, 0.123457);
    EXPECT_EQ(read["A_FLOAT"].description, "f");
    EXPECT_EQ(read["M_INT"].intValue, 2147483647);
    EXPECT_EQ(read["Z_TEXT"].textValue, "a \"quoted\" \xC3\xA6 text");
}

TEST(CTokenCache, ParseJudgesTheDocument)
{
    struct Case
    {
        const char* json;
        CTokenCache::Parse result;
        size_t tokens;
    };
    const Case cases[] = {
        {"[1, 2]", CTokenCache::Parse::NotAnObject, 0},
        {"", CTokenCache::Parse::NotAnObject, 0},
        {"{\"tokens\": [", CTokenCache::Parse::NotAnObject, 0},
        {"{}", CTokenCache::Parse::NoTokens, 0},
        {"{\"tokens\": [{}, 5]}", CTokenCache::Parse::NoTokens, 0},
        // A value that does not parse as its type is left out, not read as 0.
        {"{\"tokens\": [{\"Name\": \"BAD\", \"Type\": 2, \"Value\": \"12abc\"},"
         " {\"Name\": \"BADF\", \"Type\": 1, \"Value\": \"\"}]}",
         CTokenCache::Parse::NoTokens, 0},
        // An unknown type is kept without a value.
        {"{\"tokens\": [{\"Name\": \"ODD\", \"Type\": 9, \"Value\": \"x\"}]}", CTokenCache::Parse::Ok, 1},
        // The later of two entries of one name wins.
        {"{\"tokens\": [{\"Name\": \"N\", \"Type\": 2, \"Value\": \"1\"},"
         " {\"Name\": \"N\", \"Type\": 2, \"Value\": \"2\"}]}",
         CTokenCache::Parse::Ok, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        TokenMap tokens = {{"OLD", tagTokenValue{}}};
        EXPECT_EQ(CTokenCache::parse(c.json, tokens), c.result);
        if (c.result != CTokenCache::Parse::NotAnObject) {
            EXPECT_EQ(tokens.size(), c.tokens);
        }
    }
    TokenMap tokens;
    CTokenCache::parse("{\"tokens\": [{\"Name\": \"N\", \"Type\": 2, \"Value\": \"1\"},"
                       " {\"Name\": \"N\", \"Type\": 2, \"Value\": \"2\"}]}",
                       tokens);
    EXPECT_EQ(tokens["N"].intValue, 2);
}

TEST(CTokenCache, ReplaceFileSwapsInTheWholeFileAndLeavesNoTemporary)
{
    TempFolder folder;
    const std::string path = folder.file("ORVTokens.json");
    tokentest::writeAll(path, "old");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_TRUE(CTokenCache::replaceFile(path, "new contents"));
    EXPECT_EQ(tokentest::readFile(path), "new contents");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a reader holding the old file keeps reading the old file";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(CTokenCache, FailedReplaceKeepsTheOldFileAndCleansUp)
{
    TempFolder folder;
    const std::string target = folder.file("ORVTokens.json");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0); // rename over a folder fails
    EXPECT_FALSE(CTokenCache::replaceFile(target, "x"));
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    EXPECT_FALSE(CTokenCache::replaceFile(folder.file("missing/ORVTokens.json"), "x"));
    EXPECT_NE(errno, 0);
}

TEST(CTokenCache, ReadFileReadsEverythingOrReportsTheError)
{
    TempFolder folder;
    const std::string path = folder.file("big");
    const std::string contents(200000, 'q');
    tokentest::writeAll(path, contents);
    QByteArray read;
    ASSERT_TRUE(CTokenCache::readFile(path, read));
    EXPECT_EQ(read.toStdString(), contents);
    tokentest::writeAll(path, "");
    ASSERT_TRUE(CTokenCache::readFile(path, read));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(CTokenCache::readFile(folder.file("missing"), read));
    EXPECT_EQ(errno, ENOENT);
}
