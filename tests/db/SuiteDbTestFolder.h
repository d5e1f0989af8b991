#pragma once
// One suite database per test: a fresh temp folder with orv.db and the ODBC files made by the
// qrx-suitedb builder. The process environment points the data source "VIZEZ" and the temp
// folder QRX_TEMP_DIR (error logs) at it; rows are arranged directly through SQLite.
//
// The folder is the same for every fixture of one process: the driver manager caches the data
// source's settings for 20 s, so a second fixture at another path would still be given the
// first one's database file. Hence one fixture at a time per process.

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

namespace dbtest
{

class CSuiteDbTestFolder
{
public:
    explicit CSuiteDbTestFolder(const suitedb::tagSuiteDbOptions& options = {})
    {
        m_folder =
            (std::filesystem::temp_directory_path() / ("qrx_suitedb_" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directory(m_folder);
        m_files = suitedb::CSuiteDbBuilder(options).create(m_folder + "/db");
        suitedb::CSuiteDbBuilder::applyEnvironment(m_files);
        std::filesystem::create_directory(tempDir());
        ::setenv("QRX_TEMP_DIR", tempDir().c_str(), 1);
    }
    ~CSuiteDbTestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CSuiteDbTestFolder(const CSuiteDbTestFolder&) = delete;
    CSuiteDbTestFolder& operator=(const CSuiteDbTestFolder&) = delete;

    const suitedb::tagSuiteDbFiles& files() const { return m_files; }
    std::string tempDir() const { return m_folder + "/tmp"; }

    // Runs statements on the database file; throws on failure.
    void exec(const std::string& sql) const
    {
        Handle db(m_files.database);
        char* message = nullptr;
        if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }

    // The rows of a query, each column as text ("NULL" for a NULL).
    std::vector<std::vector<std::string>> query(const std::string& sql) const
    {
        Handle db(m_files.database);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db.get()));
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW)
        {
            std::vector<std::string>& row = rows.emplace_back();
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
        }
        sqlite3_finalize(stmt);
        return rows;
    }

private:
    class Handle
    {
    public:
        explicit Handle(const std::string& path)
        {
            if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            {
                sqlite3_close(m_db);
                throw std::runtime_error("cannot open " + path);
            }
            sqlite3_busy_timeout(m_db, 10000);
        }
        ~Handle() { sqlite3_close(m_db); }
        sqlite3* get() const { return m_db; }

    private:
        sqlite3* m_db = nullptr;
    };

    std::string m_folder;
    suitedb::tagSuiteDbFiles m_files;
};

} // namespace dbtest
