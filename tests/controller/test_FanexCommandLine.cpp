#include "controller/FanexCommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

TEST(FanexCommandLine, CommandPortIsFnv1aOfTheProcessName)
{
    EXPECT_EQ(fanexCommandPort("a"), "54996");  // 12638187200555641996 mod 1000
    EXPECT_EQ(fanexCommandPort(""), "54037");   // the offset basis 14695981039346656037
    EXPECT_EQ(fanexCommandPort("\xff"), "54646") << "bytes, not signed chars, are hashed";
    const int port = std::stoi(fanexCommandPort("QRX_VX_2043_55"));
    EXPECT_GE(port, 54000);
    EXPECT_LE(port, 54999);
}

TEST(FanexCommandLine, PuAddressRule)
{
    struct Case
    {
        int pu, mrz, wcol, misc, wcolDist;
        bool withPuAddress;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, false}, {1, 0, 0, 0, 0, true},  {0, 1, 0, 0, 0, true},  {0, 0, 0, 1, 0, true},
        {0, 0, 1, 0, 0, false}, {0, 0, 1, 0, 1, true},  {0, 0, 0, 0, 1, false}, {2, 0, 0, 0, 0, true},
        {1, -1, 0, 0, 0, true}, {0, 1, 0, -1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fanexGetsPuAddress(c.pu, c.mrz, c.wcol, c.misc, c.wcolDist), c.withPuAddress)
            << c.pu << c.mrz << c.wcol << c.misc << c.wcolDist;
}

TEST(FanexCommandLine, ArgumentVector)
{
    tagFanexArgs args;
    args.model = 2043;
    args.serial = 55;
    args.mcastAddress = "239.1.1.1";
    args.mcastPort = 6020;
    args.commandPort = "54996";
    args.puAddress = "10.0.0.7";
    const std::vector<std::string> plain = {"./Fanex",    "-model",     "2043", "-serial",  "55",   "-mcastIP",
                                            "239.1.1.1", "-mcastport", "6020", "-cmdport", "54996"};
    EXPECT_EQ(fanexArguments(args), plain);

    args.withPuAddress = true;
    args.multi = true;
    std::vector<std::string> full = plain;
    full.insert(full.end(), {"-puip", "10.0.0.7", "-multi"});
    EXPECT_EQ(fanexArguments(args), full);
}

TEST(FanexCommandLine, ProgramSetting)
{
    ::unsetenv("QRX_FANEX_PROGRAM");
    EXPECT_EQ(fanexProgramFromEnvironment(), "./Fanex");
    ::setenv("QRX_FANEX_PROGRAM", "/opt/suite/Fanex", 1);
    EXPECT_EQ(fanexProgramFromEnvironment(), "/opt/suite/Fanex");
    ::setenv("QRX_FANEX_PROGRAM", "", 1);
    EXPECT_EQ(fanexProgramFromEnvironment(), "./Fanex");
}

} // namespace
