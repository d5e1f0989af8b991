// The national-character translator of language 3 on its "translate.bin" table.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "db/CTranslateChar.h"

namespace
{

class TranslateCharTest : public ::testing::Test
{
protected:
    TranslateCharTest()
    {
        m_path = (std::filesystem::temp_directory_path() / ("qrx_translate_" + std::to_string(::getpid())))
                     .string();
    }
    ~TranslateCharTest() override { std::filesystem::remove(m_path); }

    // A table whose byte i is 200 + i, except where given.
    void writeTable(std::size_t size, std::initializer_list<std::pair<int, int>> bytes = {})
    {
        std::string table(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            table[i] = static_cast<char>(200 + i % 50);
        for (const auto& [index, value] : bytes)
            table[static_cast<std::size_t>(index)] = static_cast<char>(value);
        std::ofstream(m_path, std::ios::binary) << table;
    }

    std::string m_path;
};

TEST_F(TranslateCharTest, ReplacesEveryCode)
{
    writeTable(100, {{0, 198}});
    CTranslateChar translator(m_path.c_str());
    ASSERT_TRUE(translator.enabled());
    EXPECT_EQ(translator.translate("!!AEx!!AE"), "\xC6x\xC6");
    EXPECT_EQ(translator.translate("!!o_!!u_!!a-!!i-!!e-!!n-!!u-!!o-!!aa!!AA!!oe!!OE!!ae!!AE"),
              "\xD5\xD4\xD3\xD2\xD1\xD0\xCF\xCE\xCD\xCC\xCB\xCA\xC9\xC6");
    EXPECT_EQ(translator.translate("no codes, !!XY"), "no codes, !!XY");
    // A replacement that completes a new code is replaced in a later pass.
    writeTable(100, {{0, '!'}, {1, 'A'}});
    CTranslateChar chained(m_path.c_str());
    EXPECT_EQ(chained.translate("!!!!aeE"), "!");
}

TEST_F(TranslateCharTest, LongTextsPassUnchanged)
{
    writeTable(100);
    CTranslateChar translator(m_path.c_str());
    const std::string justShort = "!!AE" + std::string(1995, 'x');
    EXPECT_EQ(translator.translate(justShort).size(), 1996u);
    const std::string tooLong = "!!AE" + std::string(1996, 'x');
    EXPECT_EQ(translator.translate(tooLong), tooLong);
}

TEST_F(TranslateCharTest, TableOfAnotherSizeDisables)
{
    writeTable(99);
    EXPECT_FALSE(CTranslateChar(m_path.c_str()).enabled());
    EXPECT_EQ(CTranslateChar(m_path.c_str()).translate("!!AE"), "!!AE");
    EXPECT_FALSE(CTranslateChar("/nonexistent/translate.bin").enabled());
    writeTable(0);
    EXPECT_FALSE(CTranslateChar(m_path.c_str()).enabled());
}

} // namespace
