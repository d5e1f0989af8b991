#include "fsm/FsmTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
const tagSignalName NAMES[] = {
    {_TIMEHANDL, "_TIMEHANDL"},     {_TIMEOUT, "_TIMEOUT"}, {_UNKNOWN, "_UNKNOWN"},
    {52016, "VXX_RANGE_AND_DEPTH"}, {52016, "SHADOWED"},    {END_OF_TABLE, "END_OF_TABLE"},
    {52017, "AFTER_THE_END"},
};

TEST(SignalName, NamesIdsFromTheTableAndDigitsOtherwise)
{
    struct Case
    {
        const tagSignalName* table;
        int id;
        const char* expected;
    };
    const Case cases[] = {
        {NAMES, -1, "_TIMEHANDL"},
        {NAMES, -99, "_UNKNOWN"},
        {NAMES, 52016, "VXX_RANGE_AND_DEPTH"}, // the first row with the id wins
        {NAMES, 52017, "52017"},               // rows after the terminator are not read
        {NAMES, 123456, "123456"},
        {NAMES, -2147483647 - 1, "-2147483648"},
        {nullptr, 52016, "52016"},
    };
    for (const Case& c : cases)
    {
        char buffer[SIGNAL_NAME_SIZE];
        EXPECT_EQ(std::string(signalName(c.table, c.id, buffer)), c.expected) << c.id;
    }
}

TEST(SignalName, CutsANameLongerThanTheBuffer)
{
    const std::string longName(300, 'N');
    const tagSignalName table[] = {{7, longName.c_str()}, {END_OF_TABLE, nullptr}};
    char buffer[SIGNAL_NAME_SIZE + 8];
    std::memset(buffer, '#', sizeof(buffer));
    signalName(table, 7, buffer);
    EXPECT_EQ(std::string(buffer), std::string(SIGNAL_NAME_SIZE - 1, 'N'));
    EXPECT_EQ(buffer[SIGNAL_NAME_SIZE], '#');
}
} // namespace
