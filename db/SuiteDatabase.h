#pragma once
// The suite database as every component connects to it: the data source "VIZEZ" with the
// user and password of the settings QRX_DB_USER (default "orvuser") and QRX_DB_PASSWORD
// (default empty). The password is never printed or logged.

#include <string>

class CDBoperations;
class CMessages;

extern const char* const kSuiteDataSource; // "VIZEZ"

std::string suiteDatabaseUser();
std::string suiteDatabasePassword();

// Binds the poster to the database object, connects that to the suite database and
// initialises the poster: the one call at the start of each component that posts messages
// (the main window with g_dbOperations / g_messages, the disk manager, the datagram
// subscriber). Prints the SQLite connect lines on standard error. Returns connect's 0 / -1;
// the poster is initialised either way.
int connectSuiteDatabase(CDBoperations& database, CMessages& poster);
