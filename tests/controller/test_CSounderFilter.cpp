#include "controller/CSounderFilter.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(SounderFilterTest, TakesOnlyTheControllersSounder)
{
    struct Case
    {
        uint16_t model;
        uint8_t system;
        uint16_t serial; // the controller's
        bool accepted;
    };
    const Case cases[] = {
        {2043, 40, 40, true},
        {2043, 7, 40, false},
        {2041, 40, 40, false},
        {2043, 7, CSounderFilter::ANY_SERIAL, true},
        {2041, 7, CSounderFilter::ANY_SERIAL, false},
    };
    for (const Case& c : cases)
    {
        qrxtest::DgmHeaderSpec header;
        header.echoSounderId = c.model;
        header.systemId = c.system;
        const std::string d = qrxtest::makeGeneric("#MRZ", header);
        EXPECT_EQ(CSounderFilter::accepts(DgmView(d), 2043, c.serial), c.accepted)
            << c.model << "/" << int(c.system) << " for serial " << c.serial;
    }
}

TEST(SounderFilterTest, CommandTextsPassAndCutHeadersDoNot)
{
    const std::string text = "$VLORV,39,1\n\r";
    EXPECT_TRUE(CSounderFilter::accepts(DgmView(text), 2043, 40));
    EXPECT_TRUE(CSounderFilter::accepts(DgmView(), 2043, 40)) << "no data at all";
    qrxtest::DgmHeaderSpec header;
    header.echoSounderId = 2043;
    header.systemId = 40;
    const std::string d = qrxtest::makeGeneric("#MRZ", header);
    EXPECT_FALSE(CSounderFilter::accepts(DgmView(d.data(), 11), 2043, 40));
}

} // namespace
