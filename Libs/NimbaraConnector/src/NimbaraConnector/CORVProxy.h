#pragma once
// Our stand-in for the suite's proxy library: whether uploads are enabled, and the process's
// connector, built from the edge settings.
//
// Settings (environment, read on every call unless configure() replaced them):
//   QRX_EDGE_ENABLE  1 enables uploads (default off)
//   QRX_EDGE_HOST    the edge service's IP address (default 127.0.0.1)
//   QRX_EDGE_PORT    its port (default 80)
//   QRX_EDGE_PATH    the URL path posted to (default empty)
// The vessel id is REMOTESETTINGS/Vessel_ID of gui.ini in the settings folder.
//
// Every static member is locked (one mutex); the connector lives in the thread that first
// asks for it and is used from there.

#include <QString>

#include <memory>

class CNimbaraConnector;

struct tagEdgeSettings
{
    bool enabled = false;
    QString host = "127.0.0.1";
    int port = 80;
    QString urlPath;
    QString vesselId;

    static tagEdgeSettings fromEnvironment();
};

class CORVProxy
{
public:
    static bool isEnabled();
    // The proxy object, made on first call; none when the settings name no usable gateway
    // (host not an IP address, port outside 1-65535). The argument is unused.
    static CORVProxy* instance(int reserved = 0);
    // Replaces the settings (a driver's command line); the next instance() builds anew.
    static void configure(const tagEdgeSettings& settings);
    static tagEdgeSettings settings();
    // Drops the proxy, its connector and any configured settings (tests, end of a driver).
    static void reset();

    // The process's connector with its uploader set up from the settings.
    std::shared_ptr<CNimbaraConnector> getNimbaraConnectorInstance();

private:
    explicit CORVProxy(const tagEdgeSettings& settings) : m_settings(settings) {}

    tagEdgeSettings m_settings;
    std::shared_ptr<CNimbaraConnector> m_connector; // guarded by the class mutex
};
