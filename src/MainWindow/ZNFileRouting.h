#pragma once

#include <QString>

#include <functional>

namespace zn {

// How a file that is opened is handled; the first test that holds decides.
enum class ZNOpenRoad {
    RecoveryCopy, // a project file that holds an XML store: opened through a ".znprojx" copy
    FirstGenerationMigration, // a ".znproj" of the first generation: migrated into a new project
    ProjectDataImport, // project data exported as JSON: imported into a new project
    ScriptImport, // a native text script or delimited text: imported into a new project
    NormalOpen, // everything else: read as a project
};

// The content tests the routing uses (the store formats, the script file-type detector and the
// first-generation recogniser); each answers for the file at the path.
struct ZNFileSniffers {
    std::function<bool(const QString&)> isProjectStore; // an SQLite or binary project store
    std::function<bool(const QString&)> isZarnelCoreDataXMLFile;
    std::function<bool(const QString&)> isZarnel1Project;
    std::function<bool(const QString&)> isProjectDataJSONFile;
    std::function<bool(const QString&)> isZarnelTextFile;
    std::function<bool(const QString&)> isGenericCSVFile;
};

// The content decides before the name: a project store opens as a project whatever its name.
ZNOpenRoad routeForOpenedFile(const QString& path, const ZNFileSniffers& sniffers);

// The script file-type detector's tests; no first-generation projects until their reader is
// there.
ZNFileSniffers defaultFileSniffers();

// The ".znprojx" copy beside a project file: its name without extension plus "znprojx".
QString recoveryPathForProjectFile(const QString& path);

} // namespace zn
