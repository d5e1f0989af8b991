// An HTTP server on 127.0.0.1 for shell-script tests: prints "port <n>" when it listens,
// answers the requests with the answers given (ok, 500, close, drop, hang; 200 once they are
// used up)
// and appends one line per upload to the record file:
//   <method> <path> <content type> topic=<topic> type=<MessageType> vessel=<id> payload=<text>
// LF and CR of a payload show as \n and \r. Ends on SIGTERM or SIGINT.
//   http_recorder <record file> [answer,answer,...]

#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: http_recorder <record file> [ok|500|close|drop|hang,...]\n";
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // before the server's threads start

    using Answer = qrxtest::HttpTestServer::Answer;
    std::vector<Answer> answers;
    std::stringstream list(argc > 2 ? argv[2] : "");
    const std::map<std::string, Answer> words = {{"500", Answer::ServerError},
                                                 {"close", Answer::Close},
                                                 {"drop", Answer::Drop},
                                                 {"hang", Answer::Hang}};
    for (std::string word; std::getline(list, word, ',');)
        answers.push_back(words.count(word) ? words.at(word) : Answer::Ok);

    qrxtest::HttpTestServer server;
    server.script(answers);
    std::cout << "port " << server.port() << std::endl;

    int signal = 0;
    sigwait(&stop, &signal);
    std::ofstream record(argv[1]);
    for (const qrxtest::HttpTestServer::tagRequest& request : server.requests())
    {
        const qrxtest::tagPostedRecord posted = qrxtest::decodePosted(request);
        record << request.method << ' ' << request.path << ' ' << request.contentType
               << " topic=" << posted.topic.toStdString() << " type=" << posted.messageType.toStdString()
               << " vessel=" << posted.vesselId.toStdString() << " payload="
               << QString::fromLatin1(posted.payload).replace("\n", "\\n").replace("\r", "\\r").toStdString()
               << '\n';
    }
    return 0;
}
