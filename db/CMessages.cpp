#include "db/CMessages.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <memory>
#include <mutex>

#include "db/CDBoperations.h"
#include "db/CDbStatement.h"
#include "db/Utf8Text.h"
#include "net/CUDPClient.h"

CMessages g_messages;

namespace
{

const char kNotice[] = "$VLORV,32\n\r";
constexpr std::size_t kNoticeLength = sizeof kNotice - 1; // 11 bytes, no NUL

struct tagPostTime
{
    int date; // YYYYMMDD, UTC
    int hhmmss;
    int millisecond;
};

tagPostTime postTime()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return {(utc.tm_year + 1900) * 10000 + (utc.tm_mon + 1) * 100 + utc.tm_mday,
            utc.tm_hour * 10000 + utc.tm_min * 100 + utc.tm_sec, static_cast<int>(ms % 1000)};
}

// The one notice socket of the process and its destination, made at the first notice from
// the address of that poster. Sends are serialised: posters of other threads share it.
class CNoticeSender
{
public:
    static CNoticeSender& instance()
    {
        static CNoticeSender sender;
        return sender;
    }

    void send(const std::string& hostPort)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        try
        {
            if (!m_client)
                m_client = open(hostPort);
            m_client->send(std::string(kNotice, kNoticeLength));
        }
        catch (const std::exception&)
        {
            // The notice is a hint to the GUI; a failed one is not reported.
        }
    }

private:
    std::unique_ptr<ua::pusockudp::CUDPClient> open(const std::string& hostPort)
    {
        const std::size_t colon = hostPort.rfind(':');
        if (colon == std::string::npos)
            throw std::invalid_argument("no port in " + hostPort);
        const std::string host = hostPort.substr(0, colon);
        const std::string port = hostPort.substr(colon + 1);
        const std::string address = ua::pusockudp::ipv4Address(host);
        if (address.empty())
            throw std::invalid_argument("cannot resolve " + hostPort);
        return std::make_unique<ua::pusockudp::CUDPClient>(m_io, address, port);
    }

    std::mutex m_mutex;
    boost::asio::io_context m_io;
    std::unique_ptr<ua::pusockudp::CUDPClient> m_client;
};

} // namespace

CMessages::~CMessages() = default;

void CMessages::setGuiAddress(const std::string& hostPort)
{
    m_guiAddress = hostPort;
    m_sink = nullptr;
}

void CMessages::setSink(CMessageSink* sink)
{
    m_sink = sink;
    m_guiAddress.clear();
}

int CMessages::init()
{
    m_language = kLanguage;
    loadMessageTypes();
    return 0;
}

// The types of every catalogue number at once; a failure is reported on standard error and
// keeps the rows read before it.
void CMessages::loadMessageTypes()
{
    if (!m_database)
        return;
    CDbStatement stmt(*m_database, "select number, type, typeLogging from messages where lang=1", {},
                      CDbStatement::EReport::StandardError);
    int number = 0;
    tagMessageType type{0, 0};
    if (!stmt.bindLong(1, number) || !stmt.bindLong(2, type.type) || !stmt.bindLong(3, type.typeLogging) ||
        !stmt.execute())
        return;
    while (stmt.fetch() == CDbStatement::EFetch::Row)
        m_typeCache[number] = type;
}

const std::string* CMessages::catalogueText(int number)
{
    auto cached = m_formatCache.find(number);
    if (cached != m_formatCache.end())
        return &cached->second;
    if (!m_database)
        return nullptr;
    std::optional<std::string> text = m_database->readMessageText(number, m_language);
    if (!text)
        return nullptr;
    return &m_formatCache.emplace(number, std::move(*text)).first->second;
}

void CMessages::postFormatted(int number, const FormatArgs& args)
{
    const tagPostTime time = postTime();
    std::string text;
    if (const std::string* format = catalogueText(number))
    {
        // Arguments (file names, texts of other programs) may be UTF-8: never cut inside a character.
        text = utf8Prefix(CMessageFormat::format(*format, args), kMaxText);
    }
    if (!m_database)
        return;
    tagMessageKey key{0, 0};
    if (m_database->insertArrivedMessage(time.date, time.hhmmss, time.millisecond, number, text, false,
                                         &key) != EArrivedMessage::Stored)
        return;
    m_database->insertArrivedMessageString(key.date, key.msOfDay, m_language, text);
    notifyGui();
}

void CMessages::postMessageNumber(int number)
{
    if (!m_database)
        return;
    const tagPostTime time = postTime();
    if (m_database->insertArrivedMessage(time.date, time.hhmmss, time.millisecond, number, " ", true,
                                         nullptr) == EArrivedMessage::Stored)
        notifyGui();
}

int CMessages::getMessageType(int number)
{
    auto cached = m_typeCache.find(number);
    if (cached == m_typeCache.end())
    {
        tagMessageType type{0, 0};
        if (m_database)
            m_database->readMessageType(number, &type.type, &type.typeLogging);
        type.type = type.type == 0 ? 1 : type.type;
        type.typeLogging = type.typeLogging == 0 ? 1 : type.typeLogging;
        cached = m_typeCache.emplace(number, type).first;
    }
    const int loggingStatus = m_database ? m_database->readTokenInt("MAIN_W_LOGGING_STATUS_ON_OFF") : 0;
    return loggingStatus < 1 ? cached->second.type : cached->second.typeLogging;
}

void CMessages::notifyGui()
{
    if (m_sink)
        m_sink->notice(kNotice, kNoticeLength);
    else if (!m_guiAddress.empty())
        CNoticeSender::instance().send(m_guiAddress);
}

std::list<CMessageList> CMessages::getMessageList(int fromDate, int fromMsOfDay, int toDate, int toMsOfDay)
{
    return CMessageHistory(m_database).getMessageList(fromDate, fromMsOfDay, toDate, toMsOfDay);
}

std::time_t CMessages::currentTime()
{
    return std::time(nullptr);
}
