#include "CServicesOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

bool parseServicesOptions(const QStringList& arguments, tagServicesOptions* options, QString* message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Runs the suite services (alerts, cloud connector) and feeds them the "
                                     "commands of standard input, one a line.");
    parser.addHelpOption();
    const QCommandLineOption host("host", "Edge gateway IP address.", "address");
    const QCommandLineOption port("port", "Edge gateway port.", "port");
    const QCommandLineOption path("path", "URL path posted to.", "path");
    const QCommandLineOption vessel("vessel", "Vessel id.", "id");
    const QCommandLineOption enable("enable", "Upload alerts (the enable switch).");
    const QCommandLineOption disable("disable", "Do not upload alerts.");
    const QCommandLineOption watch("watch", "Watched folder (repeatable).", "folder");
    const QCommandLineOption terrain("terrain", "Terrain folder (watch kind 3).", "folder");
    const QCommandLineOption second("second", "Second folder (watch kind 4).", "folder");
    const QCommandLineOption noDb("no-db", "Do not connect to the suite database.");
    parser.addOptions({host, port, path, vessel, enable, disable, watch, terrain, second, noDb});
    if (!parser.parse(arguments))
    {
        *message = parser.errorText();
        return false;
    }
    if (parser.isSet("help") || !parser.positionalArguments().isEmpty())
    {
        *message = parser.helpText();
        return false;
    }

    tagEdgeSettings& edge = options->edge;
    edge = tagEdgeSettings::fromEnvironment();
    if (parser.isSet(host))
        edge.host = parser.value(host);
    if (parser.isSet(port))
    {
        bool ok = false;
        edge.port = parser.value(port).toInt(&ok);
        if (!ok || edge.port < 1 || edge.port > 65535)
        {
            *message = "--port needs a number from 1 to 65535";
            return false;
        }
    }
    if (QHostAddress(edge.host).isNull())
    {
        *message = "the gateway host must be an IP address: " + edge.host;
        return false;
    }
    if (parser.isSet(path))
        edge.urlPath = parser.value(path);
    if (parser.isSet(vessel))
        edge.vesselId = parser.value(vessel);
    if (parser.isSet(enable))
        edge.enabled = true;
    if (parser.isSet(disable))
        edge.enabled = false;
    options->watchFolders = parser.values(watch);
    options->terrainFolder = parser.value(terrain);
    options->secondFolder = parser.value(second);
    options->useDatabase = !parser.isSet(noDb);
    return true;
}
