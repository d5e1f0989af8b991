#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Result of reading one text received on the command socket.
struct tagParsedCommand
{
    enum EKind
    {
        SIGNAL,      // signalId holds the signal to post
        UNKNOWN_R,   // an "R" sentence with a number we do not serve
        UNKNOWN,     // neither form, or a message number outside the suite's range
        BAD_NUMBER,  // "$VLORV" text whose number field cannot be read
    };
    EKind kind = UNKNOWN;
    int signalId = 0;
    std::string error;  // conversion error text for BAD_NUMBER
};

// The suite's "$VLORV," text protocol: the reader of incoming texts and the
// builders of every text the controller sends. Pure functions, no sockets.
class CSuiteProtocol
{
public:
    static constexpr int VLORV_BASE = 50000;
    static constexpr int R_BASE = 51100;
    // Message numbers the suite uses; anything else cannot become a signal,
    // so no received text can forge an internal event, timer or datagram id.
    static constexpr int MAX_MESSAGE_NUMBER = 1099;

    static tagParsedCommand parse(const char* data, std::size_t len);

    // The text reported for a dropped datagram: the reason followed by at most
    // its first 15 characters.
    static std::string unknownReport(const tagParsedCommand& parsed, const char* data, std::size_t len);

    static std::string makeMsg1(uint16_t line, const std::string& file);
    static std::string makeMsg4(bool logging);
    static std::string makeMsg7();
    static std::string makeMsg25(uint16_t line, const std::string& file);
    static std::string makeMsg454(const std::string& sounderName);
    static std::string makeMsg460(const std::string& sounderName);
    static std::string makeMsg461(const std::string& sounderName);
    static std::string makeMsg462(const std::string& sounderName);
    static std::string makeMsg463(const std::string& sounderName);
    static std::string makeMsg751(unsigned model, unsigned serial, const std::string& lineSize,
                                  const std::string& wcSize);
    static std::string makeMsg753(int model, int serial, const std::string& drive, const std::string& label,
                                  int kind, int low, double limit, double freeSpace, double totalSpace);
    static std::string makeMsg754Head(int diskCount);
    static std::string makeMsg754Entry(const std::string& drive, const std::string& label, int kind, int low,
                                       double limit, double freeSpace, double totalSpace);
    static std::string makeMsg754Tail();
    static std::string makeMsg999(int model, int serial, const std::string& path);
};
