// The new-message notice on the fixed GUI port 14814 (tests run under a lock of that port).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "tests/db/SuiteDbTestFolder.h"

namespace
{

constexpr int kGuiPort = 14814;

class CGuiListener
{
public:
    CGuiListener()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kGuiPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CGuiListener() { ::close(m_fd); }

    bool bound() const { return m_bound; }

    // The next datagram, or an empty text when none comes within the time.
    std::string receive(int timeoutMs)
    {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) != 1)
            return std::string();
        char buffer[256];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

TEST(MessageNotice, EachStoredMessageSendsElevenBytesToTheGui)
{
    dbtest::CSuiteDbTestFolder folder;
    CGuiListener gui;
    ASSERT_TRUE(gui.bound());
    CDBoperations db("QRX");
    CMessages poster;
    testing::internal::CaptureStderr();
    ASSERT_EQ(connectSuiteDatabase(db, poster), 0);
    testing::internal::GetCapturedStderr();
    poster.setGuiAddress("localhost:14814");

    poster.postMessage(517, "631", 40);
    EXPECT_EQ(gui.receive(10000), std::string("$VLORV,32\n\r", 11));
    poster.postMessage(517, "631", 40); // suppressed repeat: no notice
    poster.postMessageNumber(529);
    EXPECT_EQ(gui.receive(10000), std::string("$VLORV,32\n\r", 11));
    EXPECT_EQ(gui.receive(200), "");
}

} // namespace
