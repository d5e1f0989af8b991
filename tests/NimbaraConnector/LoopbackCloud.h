#pragma once
// A connector whose uploader posts to a real HTTP server on loopback (URL path "p", vessel id
// "V7"), for the tests of what the emulators upload.

#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/CNimbaraConnector.h"
#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/QtTestApp.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"

#include <vector>

namespace qrxtest
{

struct LoopbackCloud
{
    HttpTestServer server;
    CNimbaraConnector connector;

    LoopbackCloud()
    {
        qtApp();
        CEdgeConnector::resetSharedState();
        auto* uploader = new CEdgeConnector;
        uploader->setHost(QHostAddress::LocalHost);
        uploader->setHostPort(server.port());
        uploader->setUrlPath("p");
        connector.setUploader(uploader);
        connector.setVesselId("V7");
    }

    // What was posted, once at least `count` requests arrived (or the wait ran out).
    std::vector<tagPostedRecord> posted(std::size_t count)
    {
        spinUntil([&] { return server.requestCount() >= count; });
        std::vector<tagPostedRecord> records;
        for (const auto& request : server.requests())
            records.push_back(decodePosted(request));
        return records;
    }
};

} // namespace qrxtest
