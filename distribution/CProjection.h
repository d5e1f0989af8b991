#pragma once
// The process's one map projection: geographic latitude and longitude (degrees) into the survey's
// projected coordinate system, in centimetres, through the PROJ C API.
//
// The two coordinate reference systems come from a projection file of three CR LF lines: a header
// "<ORV_Projection>" (never read back), the source CRS and the target CRS as PROJ texts. The
// suite keeps its projection set-ups as ".projsetup" files of the same format in the settings
// folder's "proj4/".
//
// Threads: the database read (dispatcher thread) points the projection at a file and creates the
// transformation; the distributor's thread projects. One process-wide lock guards every call into
// PROJ with the context or the transformation, and the transformation and valid flag themselves.
// The file path and the CRS texts belong to the dispatcher thread.
//
//   CProjection* projection = projectionInstance();   // created and initialised once
//   double northing = 0, easting = 0;
//   if (projection->projectLatLon(60.0, 5.0, &northing, &easting) == 0) ...

#include <string>

struct pj_ctx;
struct PJconsts;

class CProjection
{
public:
    // The header line of every projection file.
    static constexpr const char* kHeader = "<ORV_Projection>";
    // The default projection file of the settings folder, written when it is absent.
    static constexpr const char* kDefaultFileName = "orv_projv6.txt";
    static constexpr const char* kDefaultSource = "EPSG:4326";
    static constexpr const char* kDefaultTarget = "+proj=merc +units=cm +ellps=WGS84";

    // A PROJ context searching PROJ's own data folders, then the settings folder's "proj4/";
    // no transformation yet.
    CProjection();
    virtual ~CProjection();
    CProjection(const CProjection&) = delete;
    CProjection& operator=(const CProjection&) = delete;

    // The default file of the settings folder (written when absent), read and made the
    // transformation. 0, or -1 when no transformation could be created.
    int initProjection();

    // Loads lines 2 and 3 of a projection file as the CRS texts; a file that cannot be opened
    // leaves them as they were. A line missing at the end reads as empty.
    void readProjectionFile(const std::string& path);

    // A transformation from the source to the target CRS, longitude and easting first, in place
    // of the previous one. 0 when one exists afterwards, else -1.
    int createTransform();

    // 0 with the projected coordinates; -1 without a transformation, or when the result is not
    // finite or does not fit a 32-bit integer (the callers' record fields).
    int projectLatLon(double latitude, double longitude, double* northing, double* easting);

    // Writes "<folder>/UTM<zone><N|S>.projsetup" for zone > 0 unless it exists (never rewritten),
    // or, with userDefined, "<name>.projsetup" ("UserDef" for a name shorter than 2) holding
    // projText. Returns the path formed last; empty when neither applies.
    std::string writeProjSetup(int zone, bool south, bool userDefined, const std::string& projText,
                               const std::string& name);

    // The set-up of the UTM zone of a position (the Norwegian and Svalbard exceptions included).
    // A position that is not a number or off the globe writes nothing. Always true.
    bool makeUtmProjSetup(double latitude, double longitude);

    // The UTM zone of a position, 0 for one that has none.
    static int utmZone(double latitude, double longitude);

    void setProjectionFile(const std::string& path) { m_strProjectionFile = path; }
    const std::string& projectionFile() const { return m_strProjectionFile; }
    const std::string& sourceCrs() const { return m_strSource; }
    const std::string& targetCrs() const { return m_strTarget; }
    bool isValid() const;

    // "<settings folder>/proj4", where the ".projsetup" files live.
    static std::string projSetupFolder();

private:
    pj_ctx* m_pContext = nullptr;
    PJconsts* m_pTransform = nullptr; // guarded by the projection lock
    std::string m_strProjectionFile;
    bool m_bValid = false; // guarded by the projection lock
    std::string m_strSource;
    std::string m_strTarget;
};

// The process-wide projection, created and initialised on the first call (from the database-read
// job, before any other thread projects).
CProjection* projectionInstance();

// Deletes the process-wide projection; the next projectionInstance() makes a new one. For tests
// and the end of the process, when no thread projects any more.
void deleteProjectionInstance();
