#include "pulink/CTcpLinkLog.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
using Entry = LogCapture::tagEntry;

const std::string kFailed = "Client: Failed to connect to 10.0.0.5:13130";
const std::string kRetry = "Reconnecting to server: 10.0.0.5:13130";
const std::string kUp = "Client: Connected to 10.0.0.5:13130";
const std::string kLost = "Client: Error in do_read_header End of file";
const std::string kBodyLost = "Client: Error in do_read_body(): Connection reset by peer";
const std::string kBadLength =
    "Client: Invalid datagram length 3, stream out of step; closing the connection to 10.0.0.5:13130";
const std::string kSocket = "Exception: open: Too many open files";

constexpr log4cplus::LogLevel INFO = log4cplus::INFO_LOG_LEVEL;
constexpr log4cplus::LogLevel WARN = log4cplus::WARN_LOG_LEVEL;
constexpr log4cplus::LogLevel ERROR = log4cplus::ERROR_LOG_LEVEL;

struct LinkLogCase
{
    const char* name;
    std::vector<std::string> reports; // as the client makes them
    std::vector<Entry> logged;
};

const LinkLogCase kCases[] = {
    {"unit_away_each_attempt_once",
     {kFailed, kRetry, kFailed, kRetry, kFailed},
     {{WARN, kFailed}, {INFO, kRetry}}},
    {"unit_comes_after_attempts",
     {kFailed, kRetry, kFailed, kRetry, kUp},
     {{WARN, kFailed}, {INFO, kRetry}, {INFO, kUp}}},
    {"every_loss_and_reconnect",
     {kUp, kLost, kRetry, kUp, kBodyLost, kRetry, kFailed, kRetry, kFailed, kRetry, kUp},
     {{INFO, kUp},
      {WARN, kLost},
      {INFO, kRetry},
      {INFO, kUp},
      {WARN, kBodyLost},
      {INFO, kRetry},
      {WARN, kFailed},
      {INFO, kUp}}},
    {"bad_length_then_away",
     {kUp, kBadLength, kRetry, kFailed, kRetry, kFailed},
     {{INFO, kUp}, {WARN, kBadLength}, {INFO, kRetry}, {WARN, kFailed}}},
    {"socket_failure_on_each_attempt",
     {kSocket, kRetry, kSocket, kRetry},
     {{ERROR, kSocket}, {INFO, kRetry}}},
};

void PrintTo(const LinkLogCase& c, std::ostream* os)
{
    *os << c.name;
}

class TcpLinkLogTest : public ::testing::TestWithParam<LinkLogCase>
{
};

TEST_P(TcpLinkLogTest, LogsEachStateOfTheLinkOnce)
{
    LogCapture capture("TCP_LINK_LOG_TEST");
    CTcpLinkLog log(log4cplus::Logger::getInstance("TCP_LINK_LOG_TEST"));
    for (const std::string& text : GetParam().reports)
        log.report(text);
    EXPECT_EQ(capture.entries(), GetParam().logged) << capture.all();
}

INSTANTIATE_TEST_SUITE_P(Table, TcpLinkLogTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LinkLogCase>& info)
                         { return std::string(info.param.name); });
} // namespace
