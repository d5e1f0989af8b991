#include "tests/controller/ControllerTestSupport.h"

#include "db/CGetToken.h"
#include "db/CMessages.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace ctltest
{

TempSuite::TempSuite()
    : m_root(makeRoot()), m_programData("ProgramData", m_root), m_tempDir("QRX_TEMP_DIR", m_root),
      m_configHome("XDG_CONFIG_HOME", m_root + "/config")
{
    std::filesystem::create_directories(settingsDir());
    CGetToken::resetInstance();
}

TempSuite::~TempSuite()
{
    CGetToken::resetInstance();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

std::string TempSuite::makeRoot()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qrx-ctl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string TempSuite::settingsDir() const
{
    return m_root + "/Norvane/orv/";
}

void TempSuite::writeTokens(const std::map<std::string, int>& ints,
                            const std::map<std::string, std::string>& texts) const
{
    QJsonArray tokens;
    auto add = [&tokens](const std::string& name, int type, const QString& value) {
        QJsonObject entry;
        entry.insert("Name", QString::fromStdString(name));
        entry.insert("Descr", "");
        entry.insert("Type", type);
        entry.insert("Value", value);
        tokens.append(entry);
    };
    for (const auto& [name, value] : ints)
        add(name, 2, QString::number(value));
    for (const auto& [name, value] : texts)
        add(name, 3, QString::fromStdString(value));
    QJsonObject root;
    root.insert("version", "1");
    root.insert("lastsave", "20240101_000000");
    root.insert("tokens", tokens);
    std::ofstream out(settingsDir() + "ORVTokens.json", std::ios::binary | std::ios::trunc);
    out << QJsonDocument(root).toJson().toStdString();
}

void ensureQtApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "test_controller";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

UdpListener::UdpListener(uint16_t fixedPort) : m_socket(m_io)
{
    using boost::asio::ip::udp;
    m_socket.open(udp::v4());
    // A free port is bound without reuse, which could hand out a port another reusing socket holds.
    if (fixedPort != 0)
        m_socket.set_option(boost::asio::socket_base::reuse_address(true));
    m_socket.bind(udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), fixedPort));
    m_socket.non_blocking(true);
}

uint16_t UdpListener::port() const
{
    return m_socket.local_endpoint().port();
}

std::optional<std::string> UdpListener::receive(std::chrono::milliseconds timeout)
{
    char buffer[65536];
    std::size_t got = 0;
    const bool ok = waitFor(
        [&] {
            boost::system::error_code ec;
            got = m_socket.receive(boost::asio::buffer(buffer), 0, ec);
            return !ec;
        },
        timeout);
    if (!ok)
        return std::nullopt;
    return std::string(buffer, got);
}

std::optional<std::string> UdpListener::receive(const std::string& prefix, std::chrono::milliseconds timeout)
{
    char buffer[65536];
    std::optional<std::string> found;
    waitFor(
        [&] {
            boost::system::error_code ec;
            const std::size_t got = m_socket.receive(boost::asio::buffer(buffer), 0, ec);
            if (!ec && std::string(buffer, got).rfind(prefix, 0) == 0)
                found = std::string(buffer, got);
            return found.has_value();
        },
        timeout);
    return found;
}

std::vector<int> fanexPidRows(const std::string& database)
{
    std::vector<int> pids;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return pids;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pid FROM pid_list WHERE proc_name = 'FANEX'", -1, &stmt, nullptr) ==
        SQLITE_OK)
    {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            pids.push_back(sqlite3_column_int(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return pids;
}

int soleFanexRow(const std::string& database, const std::function<bool(int)>& accept,
                 std::chrono::milliseconds timeout)
{
    int pid = 0;
    waitFor(
        [&]
        {
            const std::vector<int> rows = fanexPidRows(database);
            pid = rows.size() == 1 && (!accept || accept(rows[0])) ? rows[0] : 0;
            return pid != 0;
        },
        timeout);
    return pid;
}

namespace
{

class DiscardedNotices : public CMessageSink
{
public:
    void notice(const char* /*text*/, std::size_t /*length*/) override {}
};

} // namespace

TestControl::TestControl(const char* name, std::set<std::string> realJobs)
    : CVXControl(name, NEW_IDLE), m_realJobs(std::move(realJobs))
{
    // A controller sends its message notices to the GUI's fixed port, where a test that holds
    // the fixed ports' lock may listen; these in-process controllers run without that lock.
    static DiscardedNotices discarded;
    g_messages.setSink(&discarded);
}

TestControl::~TestControl()
{
    // No job may reach this object's overrides once it is half destroyed.
    stopFsm();
}

void TestControl::InitJob()
{
    if (m_bRunInit)
        CVXControl::InitJob();
}

bool TestControl::interceptJob(const char* job, CORVSignal*& /*signal*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.emplace_back(job);
    return m_realJobs.count(job) == 0;
}

std::vector<std::string> TestControl::jobs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs;
}

long TestControl::count(const std::string& job) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<long>(std::count(m_jobs.begin(), m_jobs.end(), job));
}

void TestControl::clearJobs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
}

std::vector<std::string> TestControl::step(int signalId, const std::string& data)
{
    clearJobs();
    std::unique_ptr<char[]> bytes;
    if (!data.empty())
    {
        bytes.reset(new char[data.size()]);
        data.copy(bytes.get(), data.size());
    }
    auto* signal = new CORVSignal(signalId, this, std::move(bytes), static_cast<int>(data.size()));
    fsmStep(signal);
    delete signal;
    return jobs();
}

int RecordingSubscriber::sendDatagram(QString type, QByteArray data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.emplace_back(type.toStdString(), data.toStdString());
    return 0;
}

std::vector<std::pair<std::string, std::string>> RecordingSubscriber::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

} // namespace ctltest
