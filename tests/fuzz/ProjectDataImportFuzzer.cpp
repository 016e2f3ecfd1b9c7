// Project-data JSON as File ▸ Import, a snapshot or a cloud download hands it over: its times
// moved onto the exact rates when an earlier build wrote them, then the import. Whatever comes,
// the move is made once (data it moved moves no further) and a failed import changes nothing.

#include "Document/ZNDataImportFromJSONTask.h"
#include "Models/ZNExactRateMigration.h"
#include "ScriptImportFuzzing.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QJsonDocument json = QJsonDocument::fromJson(bytes.toByteArray());
    if (json.isObject()) {
        QVariantMap top = json.toVariant().toMap();
        zn::ZNExactRateMigration::migrateProjectData(top);
        const QVariantMap moved = top;
        zn::ZNExactRateMigration::migrateProjectData(top);
        ZN_FUZZ_CHECK(top == moved);
    }
    zn::fuzz::runImportTask<zn::ZNDataImportFromJSONTask>(
        bytes, QStringLiteral("project.json"),
        [](zn::ZNDataImportFromJSONTask& task, const QString& path) { task.setImportFileURL(path); });
    return 0;
}
