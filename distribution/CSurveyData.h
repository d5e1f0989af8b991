#pragma once
// The survey one sounder logs for, from the suite's "SurveyInfo.ini" in the settings folder:
// current survey, comment, projection, grid folder and cell size, line counter and the earlier
// surveys. The first read of a process writes the normalised settings back, defaults filled in.
//
// Paths stay in the suite's form ("C:/orvdata/grids/"); they are mapped to the local file system
// (QRX_DRIVE_C, ...) only where a folder is made or a file copied.
//
// Threads: used on the dispatcher thread only; each object lives for one job, with its own
// settings object on the one file. Keys are read with their exact case.

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QSettings;

class CSurveyData
{
public:
    CSurveyData();
    virtual ~CSurveyData();
    CSurveyData(const CSurveyData&) = delete;
    CSurveyData& operator=(const CSurveyData&) = delete;

    // Reads everything for the sounder's group (the process name without its first four
    // characters); the first read of the process writes the defaults. Always true.
    bool readSurveyInfo(const std::string& group);

    std::string getCurrentSurvey() const;
    std::string getSurveyComment() const;
    // GridDataRoot + "/" + the current survey, in the suite's form.
    std::string getSurveyGridPath() const;

    // Copies "<settings>/proj4/<projection>.projsetup" to the grid folder's "orv_projv6.txt",
    // creating the folder, never replacing a file there. Returns that file's local path, whether
    // or not the copy was made.
    std::string copyProjectionToGrid();

    // Writes the normalised settings; once per process, from readSurveyInfo.
    bool writeSurveyDefaults();

    int gridSize() const { return m_iGridSize; }
    int currentLine() const { return m_iCurrLine; }
    const QStringList& previousSurveys() const { return m_lstPreviousSurveys; }
    const QString& projectionName() const { return m_strProjection; }

    // "name:line" entries: one per name (the later line wins), sorted by name; entries without a
    // name are dropped, a line that is not a number reads as 0.
    static QStringList normalisePreviousSurveys(QStringList entries);
    // The cell size of a group without a grid size of its own, by its model prefix.
    static int cellSizeForGroup(const QString& group, QSettings& settings);

    // Lets the next read write the defaults again (tests; one process, several settings folders).
    static void resetDefaultsWritten();

private:
    void updateCurrentSurveyLine();

    QString m_strGroup;
    std::unique_ptr<QSettings> m_pSettings;
    int m_iCurrLine = 0;
    QString m_strRawDataRoot;
    QString m_strGridDataRoot;
    QString m_strCurrentSurvey;
    QString m_strProjection;
    QString m_strComment;
    QStringList m_lstPreviousSurveys;
    int m_iGridSize = 0;
    int m_iNumGridCells = 0;
};
