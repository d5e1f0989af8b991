#pragma once
// The driver's command line. Edge settings start from the environment and gui.ini (as the
// proxy reads them); options replace them.

#include "NimbaraConnector/CORVProxy.h"

#include <QString>
#include <QStringList>

struct tagServicesOptions
{
    tagEdgeSettings edge;
    QStringList watchFolders;
    QString terrainFolder; // watch kind 3
    QString secondFolder;  // watch kind 4
    bool useDatabase = true;
};

// Parses the arguments; on an error or -h gives false with the text to print in `message`.
bool parseServicesOptions(const QStringList& arguments, tagServicesOptions* options, QString* message);
