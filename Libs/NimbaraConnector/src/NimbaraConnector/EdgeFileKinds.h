#pragma once
// The edge file kinds: upload file names by kind (patterns with the placeholder
// "SOUNDER_NAME"), the mapping from a file name back to its kind, and each kind's topic.

#include <QHash>
#include <QString>

using EdgeFileNameTable = QHash<int, QString>;

// Kinds without a name pattern, recognised by name.
enum EEdgeFileKind
{
    EDGE_UNKNOWN = 0,
    EDGE_MAIN_APP = 3,
    EDGE_TARVEX = 12,
    EDGE_TERRAIN = 14,
    EDGE_TERRAIN_PROP = 15,
    EDGE_TERRAIN_PROJ = 16,
    EDGE_ASCIIPLAN = 17,
    EDGE_ASVP = 18,
    EDGE_XYZ7Z = 19,
    EDGE_SHIPTRACK = 20,
    EDGE_COPY_PARAMS = 21,
};

// Kind number to file name, "%1" filled with "SOUNDER_NAME".
EdgeFileNameTable edgeFileNameTable();

// The kind's pattern with every "SOUNDER_NAME" replaced; empty when the sounder name is empty
// or the kind has no pattern.
QString edgeFileName(const EdgeFileNameTable& table, int kind, const QString& sounderName);

// The kind of a file name (its last component), 0 when unknown; the sounder name found in it
// goes to `sounderName` when given.
int edgeFileKindOf(const EdgeFileNameTable& table, const QString& fileName, QString* sounderName = nullptr);

// The topic of a kind for a vessel: "/ORVBinary/<name>", a remote-command topic, or empty.
QString edgeTopicOfKind(int kind, const QString& vesselId);
