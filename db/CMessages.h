#pragma once
// The operator-message poster: stores numbered messages, with their texts formatted from the
// catalogue, in the suite database's message tables and tells the GUI with the new-message
// notice "$VLORV,32". Bound to one CDBoperations, which runs the statements and keeps the
// de-duplication state; used by one thread at a time.
//
//   poster.postMessage(517, modelCode, serialNumber); // catalogue text with two %i
//   poster.postMessage(519, path);                     // std::string or const char*
//   poster.postMessageNumber(529);                     // no text

#include <ctime>
#include <list>
#include <map>
#include <string>

#include "db/CMessageFormat.h"
#include "db/CMessageHistory.h"

class CDBoperations;

// Receives the new-message notice in place of the network.
class CMessageSink
{
public:
    virtual ~CMessageSink() = default;
    virtual void notice(const char* text, std::size_t length) = 0;
};

struct tagMessageType
{
    int type;
    int typeLogging;
};

class CMessages
{
public:
    static constexpr int kLanguage = 3;
    static constexpr std::size_t kMaxText = 398;

    CMessages() = default;
    virtual ~CMessages();

    CMessages(const CMessages&) = delete;
    CMessages& operator=(const CMessages&) = delete;

    void setDatabase(CDBoperations* database) { m_database = database; }
    CDBoperations* database() const { return m_database; }

    // "host:port" of the GUI's notice socket; clears the sink.
    void setGuiAddress(const std::string& hostPort);
    // Clears the GUI address.
    virtual void setSink(CMessageSink* sink);

    // Sets the language and loads the message types of the catalogue. Returns 0.
    int init();
    int language() const { return m_language; }

    // Posts message `number` with a text formatted from its catalogue text (at most 398
    // bytes, cut on a UTF-8 character boundary). The arguments are ints, unsigned ints,
    // doubles, const char* or std::string; a conversion whose argument is missing or of the
    // wrong kind shows "?".
    template <typename... Args> void postMessage(int number, const Args&... args)
    {
        postFormatted(number, FormatArgs{FormatArg(args)...});
    }
    void postFormatted(int number, const FormatArgs& args);

    // Posts message `number` without a text.
    void postMessageNumber(int number);

    // The message's type, or its typeLogging while the token MAIN_W_LOGGING_STATUS_ON_OFF is on.
    int getMessageType(int number);

    // The messages that arrived from (fromDate, fromMsOfDay) to (toDate, toMsOfDay), both
    // inclusive, with their formatted texts; empty without a database.
    std::list<CMessageList> getMessageList(int fromDate, int fromMsOfDay, int toDate, int toMsOfDay);

    // Sends "$VLORV,32\n\r" to the sink, else to the GUI address, else nowhere.
    virtual void notifyGui();

    // Seconds since 1970-01-01 UTC.
    static std::time_t currentTime();

private:
    void loadMessageTypes();
    const std::string* catalogueText(int number);

    CDBoperations* m_database = nullptr;
    CMessageSink* m_sink = nullptr;
    std::string m_guiAddress;
    int m_language = kLanguage;
    std::map<int, tagMessageType> m_typeCache;
    std::map<int, std::string> m_formatCache;
};

// The main poster; the main window binds it to g_dbOperations.
extern CMessages g_messages;
