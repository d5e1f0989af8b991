#pragma once
// Creates a suite database for one sounder from the shipped schema, with demo rows, and the
// ODBC configuration (data source "VIZEZ" on the SQLite ODBC driver) that finds it.

#include <string>
#include <vector>

namespace suitedb
{

// One datagram subscription row (datagram_dist).
struct tagDistRow
{
    std::string datagram; // "#MRZ", "$VLR12", ...
    std::string ip;
    int port = 0;
    int udpTcp = 0; // 0 UDP
    int mode = 1;   // distr_mode
    int param = 0;  // distr_param
};

// A token row; the value text is stored in the table of its type.
struct tagTokenRow
{
    std::string name; // upper case, as the suite stores it
    int type = 2;     // 1 float, 2 integer, 3 text
    std::string value;
    std::string description; // language 3
};

struct tagSuiteDbOptions
{
    std::string processName = "QRX_DEMO";
    int modelCode; // default: a mid-depth model of util/SounderModels.h
    int serialNumber = 40;
    std::string sounderName; // sounder_status_map name; default "<model name>_<serial>"
    // Loopback by default: a multicast group would make the program join it on every adapter.
    std::string mcastGroup = "127.0.0.1";
    int mcastPort = 6020;
    int multisocket = 0;
    std::string puIp = "127.0.0.1";
    std::string puSlaveIp;
    std::vector<tagDistRow> dist;    // none unless asked for
    std::vector<tagTokenRow> tokens; // replace or add to the default tokens (by name)
    std::string driver;              // SQLite ODBC driver library; default: the installed one

    tagSuiteDbOptions();
};

// The files the builder writes into its folder.
struct tagSuiteDbFiles
{
    std::string folder;      // absolute
    std::string database;    // folder/orv.db
    std::string odbcIni;     // folder/odbc.ini   (ODBCINI)
    std::string odbcinstIni; // folder/odbcinst.ini (ODBCSYSINI = folder)
};

class CSuiteDbBuilder
{
public:
    explicit CSuiteDbBuilder(tagSuiteDbOptions options);

    // Creates the folder if needed, then orv.db (which must not exist yet), odbc.ini and
    // odbcinst.ini. Throws std::runtime_error naming the file that failed.
    tagSuiteDbFiles create(const std::string& folder) const;

    // The shell lines that make a process find the data source (and, when the folder is a
    // settings folder ".../Norvane/orv", the settings root ProgramData).
    static std::string environmentLines(const tagSuiteDbFiles& files);

    // Sets the same variables in this process (tests).
    static void applyEnvironment(const tagSuiteDbFiles& files);

    // The ODBC installer library keeps what it read from odbc.ini for 20 s, keyed by data source
    // and not by file; the SQLite driver reads the database file of the data source through it,
    // so a process that points ODBCINI at another database would still be given the first one.
    // This empties that cache (applyEnvironment does it too); writing an entry is the library's
    // one call that does, so `scratchIni` (a file of the caller's) gets one. The driver manager
    // keeps its own copy of which driver a data source names, beyond reach: the data sources of
    // this builder all name the same driver library.
    static void forgetCachedDataSources(const std::string& scratchIni);

    // The default token rows of a demo sounder.
    static std::vector<tagTokenRow> defaultTokens();

    // Parses "NAME=VALUE"; the type comes from the default row of that name, else from the
    // value's form (integer, decimal number, text). Throws std::invalid_argument.
    static tagTokenRow parseToken(const std::string& assignment);

    // Parses "DATAGRAM,IP,PORT[,MODE[,PARAM[,UDP_TCP]]]". Throws std::invalid_argument.
    static tagDistRow parseDist(const std::string& spec);

private:
    void fillDemoRows(const std::string& databasePath) const;
    void writeOdbcFiles(const tagSuiteDbFiles& files) const;

    tagSuiteDbOptions m_options;
};

} // namespace suitedb
