/*
 * Chooses how an opened file is handled from its extension and from content tests handed in by the
 * caller. The tests run in a fixed order and the first match decides; a file that matches none is
 * opened normally. The default set connects the real detectors, and a test left empty counts as
 * not matching.
 */
#include "MainWindow/ZNFileRouting.h"

#include "Document/ZN1Migrator.h"
#include "Document/ZNScriptFileTypeDetector.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QFileInfo>

namespace zn {

ZNOpenRoad routeForOpenedFile(const QString& path, const ZNFileSniffers& sniffers)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    const bool projectExtension = extension == QLatin1String("znproj");
    auto holds = [&path](const std::function<bool(const QString&)>& test) { return test && test(path); };
    // A name without extension is a project saved under a bare name; ".xml" is a script format.
    const bool mayBeProject = projectExtension || extension == QLatin1String("znprojb") || extension.isEmpty();
    // Depends on the extension as well: the same content named .xml skips this and can still reach
    // the script import below.
    if (mayBeProject && holds(sniffers.isZarnelCoreDataXMLFile))
        return ZNOpenRoad::RecoveryCopy;
    if (projectExtension && holds(sniffers.isZarnel1Project))
        return ZNOpenRoad::FirstGenerationMigration;
    // Asked whatever the extension, so a project store renamed to .txt still opens as a project.
    if (holds(sniffers.isProjectStore))
        return ZNOpenRoad::NormalOpen;
    if (extension == QLatin1String("json") && holds(sniffers.isProjectDataJSONFile))
        return ZNOpenRoad::ProjectDataImport;
    // A .znproj file is not tried as a script: if nothing above recognised it, it goes to the
    // normal open.
    if (!projectExtension && (holds(sniffers.isZarnelTextFile) || holds(sniffers.isGenericCSVFile)))
        return ZNOpenRoad::ScriptImport;
    return ZNOpenRoad::NormalOpen;
}

ZNFileSniffers defaultFileSniffers()
{
    return ZNFileSniffers{
        [](const QString& path) {
            const std::optional<StoreFormat> format = ObjectContext::sniffFormat(path);
            // An unrecognised file gives no format, which equals neither value and so answers
            // false.
            return format == StoreFormat::SQLite || format == StoreFormat::Binary;
        },
        &ZNScriptFileTypeDetector::isZarnelCoreDataXMLFile,
        &ZN1Migrator::isZarnel1ProjectWithContentsOfURL,
        &ZNScriptFileTypeDetector::isProjectDataJSONFile,
        &ZNScriptFileTypeDetector::isZarnelTextFile,
        [](const QString& path) { return ZNScriptFileTypeDetector::isGenericCSVFile(path).has_value(); },
    };
}

QString recoveryPathForProjectFile(const QString& path)
{
    const QFileInfo info(path);
    // Only the last suffix is replaced: My.Song.znproj becomes My.Song.znprojx in the same folder.
    // Whether that file exists is not checked.
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".znprojx");
}

} // namespace zn
