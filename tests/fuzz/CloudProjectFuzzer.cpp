// A whole project as the cloud service answers it, checked before a merge or a download takes
// anything of it. Whatever comes, the check answers; a project it lets through names the project
// asked for and can be compared with itself list by list without a fault.

#include "CloudService/ZNCloudProjectCheck.h"
#include "CloudService/ZNRemoteProjectMergeManager.h"
#include "Common/Utilities/NullRemoval.h"
#include "FuzzSupport.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (!json.isObject())
        return 0;
    const QVariantMap project = zn::nullRemovedDictionary(json.toVariant().toMap());
    const std::optional<QString> problem =
        zn::ZNCloudProjectCheck::problemOfRemoteProject(project, QStringLiteral("p-1"));
    if (problem) {
        ZN_FUZZ_CHECK(!problem->isEmpty());
        return 0;
    }
    const QVariantMap entry = project.value(QStringLiteral("project")).toMap();
    ZN_FUZZ_CHECK(
        entry.value(QStringLiteral("cloudUuid")).toString().compare(QStringLiteral("p-1"), Qt::CaseInsensitive) == 0);
    const auto list = [&project](const char* key) { return project.value(QString::fromLatin1(key)).toList(); };
    zn::ZNRemoteProjectMergeManager manager;
    manager.sceneDiffList(list("scenes"), list("scenes"), 0, 0);
    manager.lineDiffList(list("scenes"), list("scenes"), 0, 0);
    manager.characterDiffList(list("characters"), list("characters"), 0, 0);
    manager.languageDiffList(list("languages"), list("languages"), 0, 0, true);
    manager.timelineMarkerDiffList(list("markers"), list("markers"), 0, 0);
    manager.detectionSymbolDiffList(list("detectionSymbols"), list("detectionSymbols"), 0, 0);
    return 0;
}
