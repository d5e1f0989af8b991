#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

#include <odbcinst.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "util/SounderModels.h"

extern const char* const kSuiteSchema; // generated from db/schema/suite.sql

namespace suitedb
{
namespace
{

const char* const kDataSourceName = "VIZEZ";

const char* const kUserName = "VL user";
const int kProcessId = 1;
const int kGuiProcessId = 2;
const int kUserId = 1;
const int kParametersId = 1;

// A catalogue entry of a message number the program posts: type, typeLogging, text. The
// conversions match what the posters pass (the model code as text, as the suite does).
struct tagCatalogueRow
{
    int number;
    int type;
    int typeLogging;
    const char* text;
};

const tagCatalogueRow kCatalogue[] = {
    {240, 2, 2, "Position sensor offset Z = %s is positive. Check the installation parameters."},
    {241, 2, 2, "Water line offset %s is negative. Check the installation parameters."},
    {242, 2, 2, "Water line offset %s is positive. Check the installation parameters."},
    {243, 1, 1, "Water line offset %s is zero."},
    {509, 3, 3, "QRX: no process parameters for %s in the database. Try to restart."},
    {510, 3, 3, "QRX: cannot open the stream for the raw data log file. Try to restart."},
    {513, 2, 2, "QRX: could not remove old default log file %s."},
    {515, 3, 3, "QRX: echo sounder type %s, serial number %d is not defined in the QRX parameters."},
    {517, 3, 3, "No response from echo sounder type %s, serial number %i. Logging not started."},
    {518, 3, 3, "QRX: cannot open the stream for the water-column log file. Try to restart."},
    {519, 3, 3, "QRX: cannot open log file %s."},
    {520, 3, 3, "QRX: cannot open water-column file %s."},
    {521, 3, 3, "QRX: write error on water-column file %s."},
    {522, 2, 2, "QRX: could not remove unused water-column file %s."},
    {523, 3, 3, "No response from echo sounder type %s, serial number %i. New line not started."},
    {524, 3, 3, "No response from echo sounder type %s, serial number %i at start of pinging."},
    {525, 1, 1, "QRX: file size reports are off."},
    {526, 2, 2, "QRX: file size interval %d ms is too small, %d ms is used."},
    {527, 2, 2, "QRX: file size interval %d ms is too large, %d ms is used."},
    {529, 3, 3, "QRX: write error on the line file."},
    {652, 3, 3, "QRX: cannot start the datagram distribution process."},
    {653, 3, 3, "QRX: cannot start line processing."},
    {831, 2, 2, "Low disk space: %s"},
    {845, 2, 2, "%s"},
};

// The catalogue languages: 3 is the one the posters read, 1 the one the type cache loads.
const int kLanguages[] = {3, 1};

std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string absoluteFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot create folder " + folder + ": " + error.message());
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    if (!real)
        throw std::runtime_error("cannot resolve folder " + folder + ": " + std::strerror(errno));
    return real.get();
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// An open database file with statements run through bound parameters.
class CSqliteFile
{
public:
    explicit CSqliteFile(const std::string& path) : m_path(path)
    {
        const int rc =
            sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK)
            fail("cannot create database");
    }
    ~CSqliteFile() { sqlite3_close(m_db); }
    CSqliteFile(const CSqliteFile&) = delete;
    CSqliteFile& operator=(const CSqliteFile&) = delete;

    void exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        {
            const std::string text = message ? message : "unknown error";
            sqlite3_free(message);
            throw std::runtime_error(m_path + ": " + text);
        }
    }

    // Runs one statement; each value is bound as text, or as NULL when it is null. Integer
    // columns convert numeric texts through their affinity.
    void insert(const char* sql, std::initializer_list<const char*> values)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            fail(sql);
        int index = 1;
        for (const char* value : values)
        {
            if (value)
                sqlite3_bind_text(stmt, index, value, -1, SQLITE_TRANSIENT);
            ++index;
        }
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            fail(sql);
    }

private:
    [[noreturn]] void fail(const std::string& what)
    {
        throw std::runtime_error(m_path + ": " + what + ": " +
                                 (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
    }

    std::string m_path;
    sqlite3* m_db = nullptr;
};

std::string num(long long value)
{
    return std::to_string(value);
}

void insertTokens(CSqliteFile& db, const std::vector<tagTokenRow>& tokens)
{
    static const char* const valueInserts[] = {
        "INSERT INTO float_values(id, value) VALUES(?, ?)",
        "INSERT INTO integer_values(id, value) VALUES(?, ?)",
        "INSERT INTO varchar_values(id, value) VALUES(?, ?)",
    };
    int id = 1;
    for (const tagTokenRow& token : tokens)
    {
        if (token.type < 1 || token.type > 3)
            throw std::invalid_argument("token " + token.name + ": type must be 1, 2 or 3");
        const std::string ids = num(id);
        const std::string descriptionId = num(1000 + id);
        db.insert(valueInserts[token.type - 1], {ids.c_str(), token.value.c_str()});
        db.insert("INSERT INTO token_value(token, value_id, description_id) VALUES(?, ?, ?)",
                  {token.name.c_str(), ids.c_str(), ids.c_str()});
        db.insert("INSERT INTO descriptions_language(id, language, description_id) VALUES(?, 3, ?)",
                  {ids.c_str(), descriptionId.c_str()});
        db.insert("INSERT INTO descriptions(id, description) VALUES(?, ?)",
                  {descriptionId.c_str(), token.description.c_str()});
        ++id;
    }
}

std::vector<tagTokenRow> mergedTokens(const std::vector<tagTokenRow>& overrides)
{
    std::vector<tagTokenRow> tokens = CSuiteDbBuilder::defaultTokens();
    for (const tagTokenRow& row : overrides)
    {
        bool replaced = false;
        for (tagTokenRow& existing : tokens)
            if (existing.name == row.name)
            {
                existing = row;
                replaced = true;
            }
        if (!replaced)
            tokens.push_back(row);
    }
    return tokens;
}

void insertCatalogue(CSqliteFile& db)
{
    for (int lang : kLanguages)
        for (const tagCatalogueRow& row : kCatalogue)
            db.insert("INSERT INTO messages(number, lang, mess, type, typeLogging) VALUES(?, ?, ?, ?, ?)",
                      {num(row.number).c_str(), num(lang).c_str(), row.text, num(row.type).c_str(),
                       num(row.typeLogging).c_str()});
}

void insertStatusRow(CSqliteFile& db, const tagSuiteDbOptions& options, const std::string& name)
{
    db.insert("INSERT INTO sounder_status_map(id, name, soundertype, serialnumber, headno, ip, port, "
              "system_descr, bist99, started, initSounderStart, pinging, pingStatus, initialPingCnt, "
              "logging, wcol_logging, stave_logging, error, ping_error, trans, prev_pinging, "
              "tx_arraysize, rx_arraysize, tx1_serno, tx2_serno, tx3_serno, rx1_serno, rx2_serno, "
              "rx3_serno, rx4_serno, dummy_es, logging_only_mode, str_system_descr, mcast_log, "
              "multisocket, pu_drop_status) VALUES(?, ?, ?, ?, 1, ?, ?, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, "
              "0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', ?, ?, 0)",
              {num(kUserId).c_str(), name.c_str(), num(options.modelCode).c_str(),
               num(options.serialNumber).c_str(), options.puIp.c_str(), num(options.mcastPort).c_str(),
               (options.mcastGroup + ":" + num(options.mcastPort)).c_str(),
               num(options.multisocket).c_str()});
}

} // namespace

tagSuiteDbOptions::tagSuiteDbOptions() : modelCode(sounder::VXM1)
{
#ifdef QRX_SQLITE_ODBC_DRIVER
    driver = QRX_SQLITE_ODBC_DRIVER;
#else
    driver = "libsqlite3odbc.so";
#endif
}

CSuiteDbBuilder::CSuiteDbBuilder(tagSuiteDbOptions options) : m_options(std::move(options)) {}

tagSuiteDbFiles CSuiteDbBuilder::create(const std::string& folder) const
{
    tagSuiteDbFiles files;
    files.folder = absoluteFolder(folder);
    files.database = files.folder + "/orv.db";
    files.odbcIni = files.folder + "/odbc.ini";
    files.odbcinstIni = files.folder + "/odbcinst.ini";

    struct stat st;
    if (::lstat(files.database.c_str(), &st) == 0)
        throw std::runtime_error(files.database + " exists already; remove it first");
    fillDemoRows(files.database);
    writeOdbcFiles(files);
    return files;
}

void CSuiteDbBuilder::fillDemoRows(const std::string& databasePath) const
{
    const tagSuiteDbOptions& o = m_options;
    const sounder::tagSounderModel* model = sounder::findSounderModel(static_cast<unsigned>(o.modelCode));
    const std::string sounderName = !o.sounderName.empty()
                                        ? o.sounderName
                                        : std::string(model ? model->name : "VX") + "_" + num(o.serialNumber);
    const std::string process = upperAscii(o.processName);
    const std::string model_s = num(o.modelCode);
    const std::string serial_s = num(o.serialNumber);

    CSqliteFile db(databasePath);
    db.exec(kSuiteSchema);
    db.exec("BEGIN");
    db.insert("INSERT INTO orv_version(current_version, current_versionname) VALUES(1, 'QRX demo suite')",
              {});
    db.insert("INSERT INTO process(pid, processname) VALUES(?, ?)",
              {num(kProcessId).c_str(), process.c_str()});
    db.insert("INSERT INTO process(pid, processname) VALUES(?, 'GUIPU')", {num(kGuiProcessId).c_str()});
    db.insert("INSERT INTO users(id, name) VALUES(?, ?)", {num(kUserId).c_str(), kUserName});
    db.insert("INSERT INTO qrx_parameters(id, process_id, soundertype, serialnumber, rawdata_location, "
              "rawdata_location_structure, file_name_structure, comment) VALUES(?, ?, ?, ?, ?, '', '', ?)",
              {num(kParametersId).c_str(), num(kProcessId).c_str(), model_s.c_str(), serial_s.c_str(),
               (databasePath.substr(0, databasePath.rfind('/')) + "/raw").c_str(),
               ("Demo sounder " + sounderName).c_str()});
    db.insert("INSERT INTO distr_dgm_newfmt(qrx_id, pu_mcast_ip_enabled, pu_mcast_ip_value, "
              "pu_mcast_port_enabled, pu_mcast_port_value, multisocket, pu_ip, pu_slave_ip) "
              "VALUES(?, 1, ?, 1, ?, ?, ?, ?)",
              {num(kParametersId).c_str(), o.mcastGroup.c_str(), num(o.mcastPort).c_str(),
               num(o.multisocket).c_str(), o.puIp.c_str(), o.puSlaveIp.c_str()});
    insertStatusRow(db, o, sounderName);
    int confId = 1;
    for (const tagDistRow& row : o.dist)
        db.insert("INSERT INTO datagram_dist(conf_id, soundertype, serialnumber, datagram, ip, port, "
                  "udp_tcp, distr_mode, distr_param, intern) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                  {num(confId++).c_str(), model_s.c_str(), serial_s.c_str(), row.datagram.c_str(),
                   row.ip.c_str(), num(row.port).c_str(), num(row.udpTcp).c_str(), num(row.mode).c_str(),
                   num(row.param).c_str()});
    insertCatalogue(db);
    insertTokens(db, mergedTokens(o.tokens));
    db.exec("COMMIT");
}

void CSuiteDbBuilder::writeOdbcFiles(const tagSuiteDbFiles& files) const
{
    auto write = [](const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + path);
    };
    write(files.odbcinstIni, "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + m_options.driver +
                                 "\nSetup=" + m_options.driver + "\nUsageCount=1\n");
    // The data source names the driver library itself: the driver manager reads ODBCSYSINI (where
    // odbcinst.ini is) once per process, ODBCINI at every connect. NoCreat: a missing database file
    // fails the connect instead of being made anew, empty.
    write(files.odbcIni, "[" + std::string(kDataSourceName) + "]\nDescription=QRX suite database\nDriver=" +
                             m_options.driver + "\nDatabase=" + files.database + "\nTimeout=10000\nNoCreat=1\n");
}

std::string CSuiteDbBuilder::environmentLines(const tagSuiteDbFiles& files)
{
    std::string lines = "export ODBCSYSINI=" + shellQuoted(files.folder) +
                        "\nexport ODBCINI=" + shellQuoted(files.odbcIni) + "\n";
    const std::string settingsTail = "/Norvane/orv";
    if (endsWith(files.folder, settingsTail))
        lines += "export ProgramData=" +
                 shellQuoted(files.folder.substr(0, files.folder.size() - settingsTail.size())) + "\n";
    return lines;
}

void CSuiteDbBuilder::applyEnvironment(const tagSuiteDbFiles& files)
{
    ::setenv("ODBCSYSINI", files.folder.c_str(), 1);
    ::setenv("ODBCINI", files.odbcIni.c_str(), 1);
    forgetCachedDataSources(files.folder + "/odbc-cache.ini");
}

void CSuiteDbBuilder::forgetCachedDataSources(const std::string& scratchIni)
{
    SQLWritePrivateProfileString("cache", "reset", "1", scratchIni.c_str());
}

std::vector<tagTokenRow> CSuiteDbBuilder::defaultTokens()
{
    return {
        {"LOG_PARTITIONED", 2, "0", "Log partitioned datagrams as received"},
        {"MRZ_INTERPOLATE", 2, "0", "Interpolate ping positions"},
        {"VXX_POS_PREDICTION_ENABLED", 2, "0", "Predict positions between fixes"},
        {"VXX_POS_MAX_PREDICTION", 2, "5", "Seconds of position prediction after the last fix"},
        {"VXX_POS_INTERVAL", 2, "1000", "Position check interval in milliseconds"},
        {"NUMDISP_POSITIONJUMP_ERROR", 2, "0", "Position jump limit"},
        {"NUMDISP_POSITIONJUMP_ON", 2, "0", "Position jump check"},
        {"DISK_SWAP_MANAGEMENT", 2, "0", "Disk swap management"},
        {"WCOL_DISK", 3, "", "Drive of the water-column files"},
        {"NO_I_DISTR_WHEN_9999", 2, "0", "No installation datagram distribution in default files"},
        {"FILE_SIZE_INTERVAL", 2, "10000", "File size report interval in milliseconds"},
        {"INST_PARAM_PU_WATERCOLUMN_LOG_SEP", 2, "0", "Water column logged separately"},
        {"QRX_PU_TCP", 2, "0", "Processing unit link over TCP"},
        {"QRX_MRZ_TCP", 2, "0", "Range and depth over TCP"},
        {"QRX_WCOL_TCP", 2, "0", "Water column over TCP"},
        {"QRX_MISC_TCP", 2, "0", "Other datagrams over TCP"},
        {"QRX_WCOL_DIST", 2, "0", "Distribute water column"},
        {"FANEX_DISABLE", 2, "0", "Do not start the distribution process"},
        {"FANEX_SHARESOCKET", 2, "0", "Distribution process shares the socket"},
        {"DISK_VOLUME_LABEL_BASIC_NAME", 3, "QRXDATA", "Volume label of the log disks"},
        {"LOW_DISKSPACE_WARNING_LIMIT", 2, "10", "Low disk space warning limit in percent"},
        {"LOW_DISKSPACE_CHECK_INTERVAL", 2, "60", "Disk space check interval in seconds"},
        {"FULLDEBUGDISK", 3, "", "Disk manager debug output"},
        {"MAIN_W_LOGGING_STATUS_ON_OFF", 2, "0", "Message types follow the logging status"},
        {"HALVAR_LANG", 2, "3", "Language of the message texts"},
    };
}

tagTokenRow CSuiteDbBuilder::parseToken(const std::string& assignment)
{
    const std::size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0)
        throw std::invalid_argument("token must be NAME=VALUE: " + assignment);
    tagTokenRow row{upperAscii(assignment.substr(0, eq)), 3, assignment.substr(eq + 1), ""};
    for (const tagTokenRow& known : defaultTokens())
        if (known.name == row.name)
        {
            row.type = known.type;
            row.description = known.description;
            return row;
        }
    char* end = nullptr;
    const char* text = row.value.c_str();
    if (!row.value.empty())
    {
        errno = 0;
        std::strtol(text, &end, 10);
        if (*end == '\0' && errno == 0)
            row.type = 2;
        else if (std::strtod(text, &end), *end == '\0')
            row.type = 1;
    }
    return row;
}

tagDistRow CSuiteDbBuilder::parseDist(const std::string& spec)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = spec.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(spec.substr(start, comma - start));
    parts.push_back(spec.substr(start));
    if (parts.size() < 3 || parts.size() > 6 || parts[0].empty() || parts[1].empty())
        throw std::invalid_argument("distribution must be DATAGRAM,IP,PORT[,MODE[,PARAM[,UDP_TCP]]]: " +
                                    spec);
    auto number = [&spec](const std::string& text, long max)
    {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > max)
            throw std::invalid_argument("bad number '" + text + "' in " + spec);
        return static_cast<int>(value);
    };
    tagDistRow row{parts[0], parts[1], number(parts[2], 65535)};
    if (parts.size() > 3)
        row.mode = number(parts[3], 0x7fffffff);
    if (parts.size() > 4)
        row.param = number(parts[4], 0x7fffffff);
    if (parts.size() > 5)
        row.udpTcp = number(parts[5], 0x7fffffff);
    return row;
}

} // namespace suitedb
