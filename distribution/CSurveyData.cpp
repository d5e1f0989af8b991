#include "distribution/CSurveyData.h"

#include "distribution/CProjection.h"
#include "platform/PlatformPaths.h"
#include "util/SettingsDir.h"

#include <QMap>
#include <QSettings>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace
{

// Set by the first read of the process, which writes the defaults.
std::atomic<bool> g_defaultsWritten{false};

const char* const kCommon = "Common";
const char* const kDefaultRawRoot = "C:/orvdata/raw/";
const char* const kDefaultGridRoot = "C:/orvdata/grids/";
const int kDefaultGridCells = 512;
const int kOtherCellSize = 100;

// A text key; an unquoted value with commas reads as a list in INI files, and is joined again.
QString textValue(const QSettings& settings, const QString& key, const QString& fallback)
{
    const QVariant value = settings.value(key, fallback);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(", ");
    return value.toString();
}

QString nameOf(const QString& entry)
{
    return entry.section(':', 0, 0);
}

// Groups are entered only when named: the empty group is the file's top level.
class GroupScope
{
public:
    GroupScope(QSettings& settings, const QString& group) : m_settings(settings), m_entered(!group.isEmpty())
    {
        if (m_entered)
            m_settings.beginGroup(group);
    }
    ~GroupScope()
    {
        if (m_entered)
            m_settings.endGroup();
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    QSettings& m_settings;
    bool m_entered;
};

} // namespace

CSurveyData::CSurveyData()
    : m_pSettings(std::make_unique<QSettings>(getSettingsDir() + "SurveyInfo.ini", QSettings::IniFormat))
{
}

CSurveyData::~CSurveyData()
{
    m_pSettings->sync();
}

void CSurveyData::resetDefaultsWritten()
{
    g_defaultsWritten = false;
}

bool CSurveyData::readSurveyInfo(const std::string& group)
{
    QSettings& settings = *m_pSettings;
    settings.sync();
    m_strGroup = QString::fromStdString(group);
    {
        GroupScope common(settings, kCommon);
        m_strRawDataRoot = textValue(settings, "RawDataRoot", kDefaultRawRoot);
        m_iNumGridCells = settings.value("NumGridCells", kDefaultGridCells).toInt();
        m_strGridDataRoot = textValue(settings, "GridDataRoot", kDefaultGridRoot);
    }
    {
        GroupScope sounder(settings, m_strGroup);
        m_strCurrentSurvey = textValue(settings, "CurrentSurvey", "Fallback_" + m_strGroup);
        m_strProjection = textValue(settings, "Projection", "Mercator");
        m_iGridSize = settings.value("GridSize", 0).toInt();
        m_strComment = textValue(settings, "Comment", QString());
        m_lstPreviousSurveys = normalisePreviousSurveys(settings.value("PreviousSurveys").toStringList());
        m_iCurrLine = settings.value("CurrLine", 0).toInt();
    }
    if (!m_strGroup.isEmpty() && !m_lstPreviousSurveys.isEmpty())
        updateCurrentSurveyLine();
    if (m_iGridSize == 0)
        m_iGridSize = cellSizeForGroup(m_strGroup, settings);
    if (!g_defaultsWritten.exchange(true))
        writeSurveyDefaults();
    return true;
}

QStringList CSurveyData::normalisePreviousSurveys(QStringList entries)
{
    entries.removeDuplicates();
    QMap<QString, int> lines; // sorted by name, case-sensitive
    for (const QString& entry : entries)
    {
        const QStringList pieces = entry.split(':', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        lines[pieces.front()] = pieces.size() == 2 ? pieces.back().toInt() : 0;
    }
    QStringList result;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        result << QString("%1:%2").arg(it.key()).arg(it.value());
    return result;
}

// The current survey's entry takes the current line; a survey whose name only contains the
// current one ("Line10" for "Line1") keeps its own.
void CSurveyData::updateCurrentSurveyLine()
{
    for (QString& entry : m_lstPreviousSurveys)
        if (nameOf(entry) == m_strCurrentSurvey)
            entry = QString("%1:%2").arg(nameOf(entry)).arg(m_iCurrLine);
    m_lstPreviousSurveys.removeDuplicates();
}

int CSurveyData::cellSizeForGroup(const QString& group, QSettings& settings)
{
    struct Row
    {
        const char* prefix;
        const char* key;
        int fallback;
    };
    static const Row rows[] = {
        {"VXA1", "CellSizeA1", 100}, {"VXA2", "CellSizeA1", 100}, {"VXB1", "CellSizeB1", 500},
        {"VXC1", "CellSizeC1", 1000}, {"VXD1", "CellSizeD1", 5000},
    };
    for (const Row& row : rows)
    {
        if (!group.startsWith(row.prefix))
            continue;
        GroupScope common(settings, kCommon);
        return settings.value(row.key, row.fallback).toInt();
    }
    return kOtherCellSize;
}

bool CSurveyData::writeSurveyDefaults()
{
    QSettings& settings = *m_pSettings;
    {
        GroupScope common(settings, kCommon);
        settings.setValue("RawDataRoot", m_strRawDataRoot);
        const bool appendName = settings.value("AppendName", false).toBool();
        settings.setValue("RawFileNameStructure",
                          QString("CNT _ YEAR MONTH DAY _ HOUR MIN SEC") + (appendName ? " _ SHIP" : ""));
    }
    bool listed = false;
    for (const QString& entry : m_lstPreviousSurveys)
        listed = listed || nameOf(entry) == m_strCurrentSurvey;
    if (!listed)
        m_lstPreviousSurveys << m_strCurrentSurvey;
    m_lstPreviousSurveys.removeDuplicates();
    {
        GroupScope common(settings, kCommon);
        m_strGridDataRoot = textValue(settings, "GridDataRoot", kDefaultGridRoot);
    }
    {
        GroupScope sounder(settings, m_strGroup);
        settings.setValue("CurrentSurvey", m_strCurrentSurvey);
        settings.setValue("Projection", m_strProjection);
        settings.setValue("GridSize", m_iGridSize);
        settings.setValue("Comment", m_strComment);
        if (!m_lstPreviousSurveys.isEmpty())
            settings.setValue("PreviousSurveys", m_lstPreviousSurveys);
        settings.setValue("RawPath", m_strCurrentSurvey);
        settings.setValue("GridPath", m_strGridDataRoot + m_strCurrentSurvey);
        settings.setValue("CurrLine", m_iCurrLine);
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::string CSurveyData::getCurrentSurvey() const
{
    return m_strCurrentSurvey.toStdString();
}

std::string CSurveyData::getSurveyComment() const
{
    return m_strComment.toStdString();
}

std::string CSurveyData::getSurveyGridPath() const
{
    return (m_strGridDataRoot + "/" + m_strCurrentSurvey).toStdString();
}

std::string CSurveyData::copyProjectionToGrid()
{
    namespace fs = std::filesystem;
    const fs::path source = CProjection::projSetupFolder() + "/" + m_strProjection.toStdString() + ".projsetup";
    const fs::path folder = fs::path(platform::mapSuitePath(getSurveyGridPath())).lexically_normal();
    const fs::path target = folder / "orv_projv6.txt";
    // Failures are not reported: the projection then keeps the set-up it has.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (fs::is_regular_file(source, ignored))
        fs::copy_file(source, target, fs::copy_options::skip_existing, ignored);
    return target.string();
}
