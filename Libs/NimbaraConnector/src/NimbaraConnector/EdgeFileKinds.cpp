#include "NimbaraConnector/EdgeFileKinds.h"

namespace
{

const char kPlaceholder[] = "SOUNDER_NAME";

struct tagKindRow
{
    int kind;
    const char* pattern; // null: recognised by name only
    const char* topic;   // null: none
};

// Topics that are not "/ORVBinary/<name>".
const char kRemoteCommand[] = "@remote";
const char kHelmCommand[] = "@helm";

const tagKindRow kKinds[] = {
    {0, "UNKNOWN.txt", nullptr},
    {1, "edgeNumDispQrxEx_%1.dat", "NUM_DISP_D"},
    {2, "edgeNumDispHqrxEx_%1.dat", "NUM_DISP_H"},
    {3, "edgeMainApp_%1.dat", "ORV_Status"},
    {4, "edgeMainApp31_%1.dat", nullptr},
    {5, "edgeMainConfig_%1.dat", "GuiConfig"},
    {6, "edgeVXRT_%1.dat", nullptr},
    {7, "edgeVXPos_%1.dat", "Position"},
    {8, "edgeORVWEBv_%1.dat", nullptr},
    {9, "edgeSidescan_%1.dat", "PING_DISP"},
    {10, "edgeWcol_%1.dat", "PING_DISP"},
    {11, "edgeRuziDudo_%1.dat", "PING_DISP"},
    {12, "edgeTarvex_%1.dat", kRemoteCommand},
    {13, "edgeDepthTail_%1.dat", "RT_Depth"},
    {14, nullptr, "Terrain"},
    {15, nullptr, "Terrain_Prop"},
    {16, nullptr, "Terrain_Proj"},
    {17, nullptr, kRemoteCommand},
    {18, nullptr, "asvp"},
    {19, nullptr, "XYZ7z"},
    {20, nullptr, "shiptrack"},
    {21, "edgeCopyParams_%1.dat", kHelmCommand},
    {22, "edgeLandTelnet_%1.dat", nullptr},
    {23, "edgePUBroadcast_%1.dat", "PU_Bcast"},
    {24, "edgePUStatus_%1.dat", "PU_Status"},
    {25, "edgePUFullXml_%1.xml", "PU_Full"},
    {26, "edgePUUpdateXml_%1.xml", "PU_UpdXML"},
    {27, "edgePUBIST_%1.xml", nullptr},
    {28, "edgeBoatTelnet_%1.xml", nullptr},
};

QString lastComponent(const QString& fileName)
{
    return fileName.mid(fileName.lastIndexOf('/') + 1);
}

QString vesselTopic(const QString& vesselId, const char* tail)
{
    return vesselId.isEmpty() ? QString("/ORVBinary/%1").arg(tail)
                              : QString("/%1/ORVBinary/%2").arg(vesselId, tail);
}

} // namespace

EdgeFileNameTable edgeFileNameTable()
{
    EdgeFileNameTable table;
    for (const tagKindRow& row : kKinds)
        if (row.pattern)
            table.insert(row.kind, QString(row.pattern).replace("%1", kPlaceholder));
    return table;
}

QString edgeFileName(const EdgeFileNameTable& table, int kind, const QString& sounderName)
{
    if (sounderName.isEmpty() || !table.contains(kind))
        return QString();
    return QString(table.value(kind)).replace(kPlaceholder, sounderName);
}

int edgeFileKindOf(const EdgeFileNameTable& table, const QString& fileName, QString* sounderName)
{
    const QString name = lastComponent(fileName);
    if (name.contains(".asciiplan"))
        return EDGE_ASCIIPLAN;
    const int underscore = name.indexOf('_');
    if (underscore < 0)
    {
        if (name.contains(".tiff"))
            return EDGE_TERRAIN;
        return name.contains(".7z") ? EDGE_XYZ7Z : EDGE_UNKNOWN;
    }
    const int dot = name.indexOf('.', underscore + 1);
    const QString sounder = name.mid(underscore + 1, dot < 0 ? -1 : dot - underscore - 1);
    if (sounderName)
        *sounderName = sounder;
    // An empty sounder name would be "replaced" between every character.
    if (sounder.isEmpty())
        return EDGE_UNKNOWN;
    const QString pattern = QString(name).replace(sounder, kPlaceholder);
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (it.value() == pattern)
            return it.key();
    return EDGE_UNKNOWN;
}

QString edgeTopicOfKind(int kind, const QString& vesselId)
{
    for (const tagKindRow& row : kKinds)
    {
        if (row.kind != kind)
            continue;
        if (!row.topic)
            return QString();
        if (row.topic == kRemoteCommand)
            return vesselTopic(vesselId, "ORV_REMOTE_CMD");
        if (row.topic == kHelmCommand)
            return vesselTopic(vesselId, "HELMC_REMOTE_CMD");
        return QString("/ORVBinary/%1").arg(row.topic);
    }
    return QString();
}
