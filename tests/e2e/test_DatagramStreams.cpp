// The line-file check of qrx-linecheck: an active line from the record's first "#IIP" on, and a
// passive line that begins with its kept parameter copies, then holds the whole record.
#include "tests/e2e/DatagramStreams.h"
#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string dgm(const char* type, uint32_t timeSec, std::size_t body = 32)
{
    qrxtest::DgmHeaderSpec header;
    header.timeSec = timeSec;
    return qrxtest::makeGeneric(type, header, body);
}

// A stream that starts before its first "#IIP": an attitude datagram, then parameters and data.
std::string record()
{
    return dgm("#SKM", 1) + dgm("#IIP", 2) + dgm("#IOP", 2) + dgm("#SVP", 2) + dgm("#SKM", 3) + dgm("#MRZ", 3) +
           dgm("#SKM", 4);
}

std::string fromFirstIip()
{
    return record().substr(dgm("#SKM", 1).size());
}

// The kept copies, restamped with the latest datagram's time.
std::string keptCopies()
{
    return dgm("#IIP", 9) + dgm("#IOP", 9) + dgm("#SVP", 9);
}

struct LineCase
{
    const char* name;
    std::string file;
    bool equal;
    const char* report; // a part of the report
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineCheck : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LineCheck, ActiveAndPassiveLines)
{
    const e2e::tagStreamComparison result = e2e::checkLineFile(record(), GetParam().file);
    EXPECT_EQ(result.equal, GetParam().equal) << result.report;
    EXPECT_NE(result.report.find(GetParam().report), std::string::npos) << result.report;
    EXPECT_EQ(result.bytes, GetParam().file.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineCheck,
    testing::Values(LineCase{"Active", fromFirstIip(), true, ""},
                    LineCase{"PassiveKeptCopiesThenWholeRecord", keptCopies() + record(), true,
                             "passive: 3 kept parameter copies ahead"},
                    LineCase{"PassiveTwoCopies", dgm("#IIP", 9) + dgm("#SVP", 9) + record(), true,
                             "passive: 2 kept parameter copies ahead"},
                    LineCase{"PassiveLackingTheLastDatagram",
                             keptCopies() + record().substr(0, record().size() - dgm("#SKM", 4).size()), false,
                             "#SKM: 2 logged of 2 sent, differing"},
                    LineCase{"ActiveWithAnExtraDatagram", fromFirstIip() + dgm("#MRZ", 5), false,
                             "#MRZ: 2 logged of 1 sent, differing"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

} // namespace
