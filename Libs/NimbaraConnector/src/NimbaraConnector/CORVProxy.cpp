#include "NimbaraConnector/CORVProxy.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/CNimbaraConnector.h"
#include "util/SettingsDir.h"

#include <QHostAddress>
#include <QSettings>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace
{

std::mutex s_mutex;                          // guards the three below
std::optional<tagEdgeSettings> s_configured; // set by configure()
std::unique_ptr<CORVProxy> s_proxy;

QString environment(const char* name, const QString& fallback)
{
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : fallback;
}

tagEdgeSettings currentSettings()
{
    return s_configured ? *s_configured : tagEdgeSettings::fromEnvironment();
}

bool usable(const tagEdgeSettings& settings)
{
    return !QHostAddress(settings.host).isNull() && settings.port >= 1 && settings.port <= 65535;
}

} // namespace

tagEdgeSettings tagEdgeSettings::fromEnvironment()
{
    tagEdgeSettings settings;
    settings.enabled = environment("QRX_EDGE_ENABLE", "0").trimmed() == "1";
    settings.host = environment("QRX_EDGE_HOST", settings.host).trimmed();
    bool ok = false;
    const int port = environment("QRX_EDGE_PORT", QString::number(settings.port)).trimmed().toInt(&ok);
    settings.port = ok ? port : 0;
    settings.urlPath = environment("QRX_EDGE_PATH", QString());
    QSettings gui(getSettingsDir() + "gui.ini", QSettings::IniFormat);
    settings.vesselId = gui.value("REMOTESETTINGS/Vessel_ID").toString();
    return settings;
}

bool CORVProxy::isEnabled()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return currentSettings().enabled;
}

CORVProxy* CORVProxy::instance(int)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_proxy)
    {
        const tagEdgeSettings settings = currentSettings();
        if (!usable(settings))
            return nullptr;
        s_proxy.reset(new CORVProxy(settings));
    }
    return s_proxy.get();
}

void CORVProxy::configure(const tagEdgeSettings& settings)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_configured = settings;
    s_proxy.reset();
}

tagEdgeSettings CORVProxy::settings()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return currentSettings();
}

void CORVProxy::reset()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_configured.reset();
    s_proxy.reset();
}

std::shared_ptr<CNimbaraConnector> CORVProxy::getNimbaraConnectorInstance()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!m_connector)
    {
        auto* uploader = new CEdgeConnector;
        uploader->setHost(QHostAddress(m_settings.host));
        uploader->setHostPort(m_settings.port);
        uploader->setUrlPath(m_settings.urlPath);
        m_connector = std::make_shared<CNimbaraConnector>();
        m_connector->setUploader(uploader);
        m_connector->setVesselId(m_settings.vesselId);
    }
    return m_connector;
}
