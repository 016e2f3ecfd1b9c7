// Character tables as CSV: any file either fills characters or fails with nothing made, and
// no character is ever left without a name.

#include "Models/ZNCharacter.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoImportTask.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoTable.h"
#include "ScriptImportFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    zn::fuzz::runImportTask<zn::ZNCharacterInfoImportTask>(
        QByteArrayView(data, static_cast<qsizetype>(size)), QStringLiteral("cast.csv"),
        [](zn::ZNCharacterInfoImportTask& task, const QString& path) { task.setURL(path); });
    // The rows straight into a graph: every character made has a name.
    zn::ObjectContext context(zn::ZNProjectModel::sharedModel());
    const QStringList lines = QString::fromUtf8(QByteArrayView(data, static_cast<qsizetype>(size))).split(u'\n');
    std::vector<QStringList> rows;
    for (const QString& line : lines)
        rows.push_back(line.split(u','));
    zn::ZNCharacterInfoTable::applyRows(rows, context);
    for (const zn::ZNCharacter* character : context.fetch<zn::ZNCharacter>())
        ZN_FUZZ_CHECK(!character->name().value_or(QString()).trimmed().isEmpty());
    return 0;
}
