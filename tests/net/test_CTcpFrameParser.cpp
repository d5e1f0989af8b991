#include "net/CTcpFrameParser.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <vector>

using ua::pusocktcp::frame_parser;

namespace
{

std::string lengthField(std::uint32_t length)
{
    std::string bytes(4, '\0');
    qrxtest::putU32(bytes, 0, length);
    return bytes;
}

// Feeds `stream` in pieces of `chunk` bytes and collects the records.
struct Fed
{
    std::vector<std::string> records;
    bool ok = true;
};

Fed feedInChunks(frame_parser& parser, const std::string& stream, std::size_t chunk)
{
    Fed fed;
    for (std::size_t at = 0; at < stream.size() && fed.ok; at += chunk)
    {
        const std::size_t n = std::min(chunk, stream.size() - at);
        fed.ok = parser.feed(stream.data() + at, n,
                             [&](ua::pusocktcp::tcp_record record)
                             { fed.records.emplace_back(record.data(), record.size()); });
    }
    return fed;
}

TEST(FrameParser, RecordsArriveWholeHoweverTheStreamIsCut)
{
    qrxtest::MrzSpec spec;
    spec.numSoundings = 100;
    const std::vector<std::string> records = {qrxtest::makeMrz(spec), lengthField(4), qrxtest::makeSpo({}),
                                              std::string(lengthField(0x4FFFF)) +
                                                  std::string(0x4FFFF - 4, 'x')};
    std::string stream;
    for (const auto& record : records)
        stream += record;
    for (std::size_t chunk :
         {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(7), std::size_t(4096), stream.size()})
    {
        frame_parser parser;
        const Fed fed = feedInChunks(parser, stream, chunk);
        EXPECT_TRUE(fed.ok) << chunk;
        EXPECT_EQ(fed.records, records) << "chunk " << chunk;
        EXPECT_TRUE(parser.idle());
    }
}

TEST(FrameParser, LengthOutsideFourTo0x4FFFFPutsTheStreamOutOfStep)
{
    for (std::uint32_t bad : {0u, 3u, 0x50000u, 0xFFFFFFFFu, 0x80000000u})
    {
        frame_parser parser;
        const std::string stream = qrxtest::makeSpo({}) + lengthField(bad) + qrxtest::makeSpo({});
        const Fed fed = feedInChunks(parser, stream, stream.size());
        EXPECT_FALSE(fed.ok) << bad;
        EXPECT_EQ(fed.records.size(), 1u) << "the record before the bad length still arrives";
        EXPECT_TRUE(parser.failed());
        EXPECT_EQ(parser.bad_length(), bad);
        // Failed until reset: later bytes are ignored.
        EXPECT_FALSE(parser.feed(stream.data(), stream.size(), [](ua::pusocktcp::tcp_record) { FAIL(); }));
    }
}

TEST(FrameParser, ResetStartsANewStream)
{
    frame_parser parser;
    const std::string spo = qrxtest::makeSpo({});
    parser.feed(spo.data(), 10, [](ua::pusocktcp::tcp_record) { FAIL(); });
    EXPECT_FALSE(parser.idle());
    parser.reset();
    EXPECT_TRUE(parser.idle());
    const Fed fed = feedInChunks(parser, spo, 5);
    ASSERT_EQ(fed.records.size(), 1u);
    EXPECT_EQ(fed.records.front(), spo);
}

} // namespace
