// CDBoperations: configuration rows of the process and the sounder, the process-id
// registration, the sounder status rows and single parameter tokens.

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sql.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/CDBoperations.h"
#include "db/CDbStatement.h"
#include "db/DbLogger.h"

namespace
{

// Hands rows over as a calloc array the caller frees; no rows give a null array.
template <typename T> int toCallocArray(const std::vector<T>& rows, T** array, int* count)
{
    if (rows.empty())
        return 0;
    T* out = static_cast<T*>(std::calloc(rows.size(), sizeof(T)));
    if (!out)
        return -1;
    std::memcpy(out, rows.data(), rows.size() * sizeof(T));
    *array = out;
    *count = static_cast<int>(rows.size());
    return 0;
}

// Fetches every row, calling keep() after each; false when a fetch failed.
template <typename Keep> bool fetchAll(CDbStatement& stmt, Keep keep)
{
    for (;;)
    {
        switch (stmt.fetch())
        {
        case CDbStatement::EFetch::Row:
            keep();
            break;
        case CDbStatement::EFetch::NoData:
            return true;
        case CDbStatement::EFetch::Failed:
            return false;
        }
    }
}

void copyText(char* field, std::size_t size, const unsigned char* text)
{
    if (!text)
    {
        field[0] = '\0';
        return;
    }
    std::strncpy(field, reinterpret_cast<const char*>(text), size - 1);
    field[size - 1] = '\0';
}

template <std::size_t N> void copyText(char (&field)[N], const unsigned char* text)
{
    copyText(field, N, text);
}

// One sounder_status_map row in the order of the select.
tagSounderStatus readStatusRow(sqlite3_stmt* stmt)
{
    tagSounderStatus row;
    std::memset(&row, 0, sizeof row);
    int c = 0;
    auto text = [&](auto& field) { copyText(field, sqlite3_column_text(stmt, c++)); };
    auto number = [&]() { return sqlite3_column_int(stmt, c++); };
    auto flag = [&]() { return sqlite3_column_int(stmt, c++) != 0; };
    auto byte = [&]() { return static_cast<uint8_t>(sqlite3_column_int(stmt, c++) & 0xFF); };
    text(row.name);
    row.soundertype = number();
    row.serialnumber = number();
    row.headno = number();
    text(row.ip);
    row.port = number();
    row.system_descr = number();
    row.bist99 = flag();
    row.started = flag();
    row.initSounderStart = flag();
    row.pinging = flag();
    row.pingStatus = flag();
    row.initialPingCnt = number();
    row.logging = flag();
    row.wcol_logging = flag();
    row.stave_logging = flag();
    row.error = number();
    row.ping_error = number();
    row.trans = number();
    row.prev_pinging = byte();
    row.tx_arraysize = byte();
    row.rx_arraysize = byte();
    row.tx1_serno = number();
    row.tx2_serno = number();
    row.tx3_serno = number();
    row.rx1_serno = number();
    row.rx2_serno = number();
    row.rx3_serno = number();
    row.rx4_serno = number();
    row.dummy_es = flag();
    row.logging_only_mode = flag();
    text(row.str_system_descr);
    text(row.mcast_log);
    row.multisocket = number();
    row.pu_drop_status = flag();
    return row;
}

const char* const kStatusSelect =
    "SELECT sounder_status_map.name, soundertype, serialnumber, headno, ip, port, system_descr, bist99, "
    "started, initSounderStart, pinging, pingStatus, initialPingCnt, logging, wcol_logging, stave_logging, "
    "error, ping_error, trans, prev_pinging, tx_arraysize, rx_arraysize, tx1_serno, tx2_serno, tx3_serno, "
    "rx1_serno, rx2_serno, rx3_serno, rx4_serno, dummy_es, logging_only_mode, str_system_descr, mcast_log, "
    "multisocket, pu_drop_status FROM sounder_status_map, users where users.name = '%s' AND users.id = "
    "sounder_status_map.id";

} // namespace

int CDBoperations::readIdList(const char* sqlTemplate, const std::string& processName, int** ids, int* count)
{
    *ids = nullptr;
    *count = 0;
    CDbStatement stmt(*this, sqlTemplate, {processName});
    int id = 0;
    std::vector<int> rows;
    if (!stmt.bindULong(1, id) || !stmt.execute() || !fetchAll(stmt, [&] { rows.push_back(id); }))
        return -1;
    return toCallocArray(rows, ids, count);
}

int CDBoperations::readAdditionalLogDatagrams(const std::string& processName, int** ids, int* count)
{
    return readIdList("select qrx_additional_log.datagram_id from qrx_additional_log, process where "
                      "process.processname=upper('%s') and process.pid = qrx_additional_log.id",
                      processName, ids, count);
}

int CDBoperations::readNeverLogDatagrams(const std::string& processName, int** ids, int* count)
{
    return readIdList("select qrx_datagram_send.datagram_type from qrx_datagram_send, qrx_never_log, process "
                      "where process.processname=upper('%s') and process.pid = qrx_never_log.id and "
                      "qrx_never_log.datagram_id = qrx_datagram_send.id_datagram",
                      processName, ids, count);
}

int CDBoperations::readProcessParameters(tagProcessParameters* params, const std::string& processName)
{
    std::memset(params, 0, sizeof *params);
    CDbStatement stmt(*this,
                      "select soundertype, serialnumber, rawdata_location, rawdata_location_structure, "
                      "file_name_structure, comment from qrx_all_parameters_v where processname=upper('%s')",
                      {processName});
    tagProcessParameters row;
    std::memset(&row, 0, sizeof row);
    if (!stmt.bindULong(1, row.soundertype) || !stmt.bindULong(2, row.serialnumber) ||
        !stmt.bindText(3, row.rawdata_location, sizeof row.rawdata_location) ||
        !stmt.bindText(4, row.rawdata_location_structure, sizeof row.rawdata_location_structure) ||
        !stmt.bindText(5, row.file_name_structure, sizeof row.file_name_structure) ||
        !stmt.bindText(6, row.comment, sizeof row.comment) || !stmt.execute() || !stmt.fetchOne())
        return -1;
    *params = row;
    return 0;
}

int CDBoperations::readProcessPid(int* pid, const std::string& processName)
{
    *pid = 0;
    CDbStatement stmt(*this, "select pid from process where processname = '%s'", {processName});
    int value = 0;
    if (!stmt.bindULong(1, value) || !stmt.execute())
        return -1;
    const CDbStatement::EFetch row = stmt.fetch();
    if (row == CDbStatement::EFetch::Failed)
        return -1;
    *pid = row == CDbStatement::EFetch::Row ? value : 0;
    return 0;
}

int CDBoperations::readVersion(int* version, char** name)
{
    *version = 0;
    *name = nullptr;
    if (!m_dbc)
        return -1;
    CDbStatement stmt(*this, "SELECT current_version,current_versionname FROM orv_version");
    int value = 0;
    char text[200];
    bool found = false;
    int lastValue = 0;
    std::string lastText;
    if (!stmt.bindULong(1, value, DB_LOC_ALLOC) || !stmt.bindText(2, text, sizeof text) || !stmt.execute() ||
        !stmt.countColumns() ||
        !fetchAll(stmt,
                  [&]
                  {
                      found = true;
                      lastValue = value;
                      lastText = text;
                  }))
        return -1;
    if (!found)
        return -1;
    *version = lastValue;
    *name = new char[lastText.size() + 1];
    std::memcpy(*name, lastText.c_str(), lastText.size() + 1);
    return 0;
}

int CDBoperations::readDatagramDistribution(int soundertype, int serialnumber, tagDatagramDist** rows,
                                            int* count)
{
    *rows = nullptr;
    *count = 0;
    CDbStatement stmt(
        *this,
        "SELECT conf_id, datagram_dist.soundertype, datagram_dist.serialnumber, datagram, ip, port, "
        "udp_tcp, distr_mode, distr_param, intern FROM datagram_dist, qrx_parameters WHERE "
        "qrx_parameters.soundertype = %i AND qrx_parameters.serialnumber = %i AND "
        "(qrx_parameters.soundertype = datagram_dist.soundertype AND qrx_parameters.serialnumber = "
        "datagram_dist.serialnumber)",
        {soundertype, serialnumber});
    tagDatagramDist row;
    std::memset(&row, 0, sizeof row);
    std::vector<tagDatagramDist> list;
    if (!stmt.bindULong(1, row.conf_id) || !stmt.bindULong(2, row.soundertype) ||
        !stmt.bindULong(3, row.serialnumber) || !stmt.bindText(4, row.datagram, sizeof row.datagram) ||
        !stmt.bindText(5, row.ip, sizeof row.ip) || !stmt.bindULong(6, row.port) ||
        !stmt.bindLong(7, row.udp_tcp) || !stmt.bindLong(8, row.distr_mode) ||
        !stmt.bindLong(9, row.distr_param) || !stmt.bindLong(10, row.intern) || !stmt.execute() ||
        !fetchAll(stmt, [&] { list.push_back(row); }))
        return -1;
    return toCallocArray(list, rows, count);
}

int CDBoperations::readPuAddresses(int soundertype, int serialnumber, tagPuAddresses* addresses)
{
    std::memset(addresses, 0, sizeof *addresses);
    CDbStatement stmt(
        *this,
        "SELECT qrx_id, pu_mcast_ip_enabled, pu_mcast_ip_value, pu_mcast_port_enabled, "
        "pu_mcast_port_value, multisocket, pu_ip, pu_slave_ip FROM distr_dgm_newfmt, qrx_parameters "
        "WHERE qrx_parameters.soundertype = %i and qrx_parameters.serialnumber = %i and "
        "qrx_parameters.id = distr_dgm_newfmt.qrx_id",
        {soundertype, serialnumber});
    tagPuAddresses row;
    std::memset(&row, 0, sizeof row);
    if (!stmt.bindULong(1, row.qrx_id) || !stmt.bindULong(2, row.pu_mcast_ip_enabled) ||
        !stmt.bindText(3, row.pu_mcast_ip_value, sizeof row.pu_mcast_ip_value) ||
        !stmt.bindULong(4, row.pu_mcast_port_enabled) || !stmt.bindULong(5, row.pu_mcast_port_value) ||
        !stmt.bindULong(6, row.multisocket) || !stmt.bindText(7, row.pu_ip, sizeof row.pu_ip) ||
        !stmt.bindText(8, row.pu_slave_ip, sizeof row.pu_slave_ip) || !stmt.execute() || !stmt.fetchOne())
        return -1;
    *addresses = row;
    return 0;
}

int CDBoperations::registerPid(int pid, const std::string& processName)
{
    {
        CDbStatement remove(*this, "DELETE FROM pid_list WHERE proc_name = '%s'", {processName});
        if (!remove.execute())
            return -1;
    }
    CDbStatement insert(*this, "INSERT INTO pid_list(pid, proc_name) values(%i, '%s')", {pid, processName});
    return insert.execute() ? 0 : -1;
}

int CDBoperations::sounder_status_map_read_all(const std::string& userName, tagSounderStatus** rows,
                                               int* count)
{
    *rows = nullptr;
    *count = 0;
    if (!m_sqlite)
        return 0;
    // SQLite sees what the ODBC side wrote only once that is committed.
    int autocommit = 0;
    if (getAutocommit(&autocommit) != 0)
        autocommit = 0;
    if (!autocommit)
    {
        commitTransaction();
        setAutocommitOn();
    }
    const std::string sqlText = CMessageFormat::format(kStatusSelect, {userName});
    std::string placeholderSql = kStatusSelect;
    placeholderSql.replace(placeholderSql.find("'%s'"), 4, "?");

    int result = 0;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_sqlite, placeholderSql.c_str(), -1, &stmt, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(stmt, 1, userName.c_str(), static_cast<int>(userName.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
    {
        writeErrorLog(std::string("#####sounder_status_map_read_all: Can't prepare SQLite statement:\n") +
                      sqlText + "\n" + sqlite3_errmsg(m_sqlite));
        result = -1;
    }
    else
    {
        std::vector<tagSounderStatus> list;
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
            list.push_back(readStatusRow(stmt));
        if (step != SQLITE_DONE)
        {
            writeErrorLog(std::string("#####sounder_status_map_read_all: Can't read SQLite rows:\n") +
                          sqlText + "\n" + sqlite3_errmsg(m_sqlite));
            result = -1;
        }
        else
        {
            result = toCallocArray(list, rows, count);
        }
    }
    sqlite3_finalize(stmt);
    if (!autocommit)
        setAutocommitOff();
    return result;
}

// False when the probe could not be bound; *found tells whether its table holds the id.
bool CDBoperations::probeTokenTable(const char* probeTemplate, int valueId, bool* found)
{
    *found = false;
    CDbStatement stmt(*this, probeTemplate, {valueId});
    int id = -1;
    if (!stmt.bindULong(1, id))
        return false;
    if (stmt.execute() && stmt.lastReturn() == SQL_SUCCESS && stmt.fetch() == CDbStatement::EFetch::Row)
        *found = id == valueId;
    return true;
}

// Reads the value of a token from its table: 0 float, 1 integer, 2 text.
int CDBoperations::readTokenValue(int table, int valueId, tagTokenRecord* record)
{
    static const char* const kSelects[] = {
        "select value from float_values where id='%i'",
        "select value from integer_values where id='%i'",
        "select value from varchar_values where id='%i'",
    };
    CDbStatement stmt(*this, kSelects[table], {valueId});
    tagTokenRecord value;
    std::memset(&value, 0, sizeof value);
    const bool bound = table == 0   ? stmt.bindDouble(1, value.floatValue)
                       : table == 1 ? stmt.bindULong(1, value.intValue)
                                    : stmt.bindText(1, value.textValue, sizeof value.textValue);
    if (!bound || !stmt.execute() || stmt.fetch() == CDbStatement::EFetch::Failed)
        return -1;
    value.type = table + 1;
    std::memcpy(record, &value, sizeof value);
    return 0;
}

int CDBoperations::readToken(const std::string& name, tagTokenRecord* record)
{
    LOG4CPLUS_DEBUG(dbLogger(), "Get token " << name);
    int valueId = 0;
    {
        CDbStatement stmt(*this, "select value_id from token_value where token=upper('%s')", {name});
        if (!stmt.bindULong(1, valueId) || !stmt.execute())
            return -1;
        const CDbStatement::EFetch row = stmt.fetch();
        if (row != CDbStatement::EFetch::Row)
            return -1; // missing (no line) or a failed fetch (line written)
    }
    static const char* const kProbes[] = {
        "select id from float_values where id ='%i'",
        "select id from integer_values where id ='%i'",
        "select id from varchar_values where id ='%i'",
    };
    for (int table = 0; table < 3; ++table)
    {
        bool found = false;
        if (!probeTokenTable(kProbes[table], valueId, &found))
            return -1;
        if (found)
            return readTokenValue(table, valueId, record);
    }
    return 0;
}

int CDBoperations::readTokenInt(const std::string& name)
{
    tagTokenRecord record;
    std::memset(&record, 0, sizeof record);
    if (readToken(name, &record) != 0 || record.type != TOKEN_RECORD_INTEGER)
        return 0;
    return record.intValue;
}
