/*
 * Parses a project-data JSON file into the variant tree that the inherited validation and import
 * steps work on, and ends the task at the opening step when the read is cancelled or fails, or
 * when the file yields no data.
 */
#include "Document/ZNDataImportFromJSONTask.h"

#include "Common/Utilities/JsonVariantReader.h"
#include "Common/Utilities/NullRemoval.h"
#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"

namespace zn {

namespace {
// Far beyond any real project; a larger file is refused rather than read into memory.
constexpr qint64 kMaximumFileBytes = qint64(1) << 30;
} // namespace

// Decides by the type of the outermost value; a bare string, number or boolean has nothing to
// strip and comes back unchanged.
QVariant ZNDataImportFromJSONTask::refinedJSONObject(const QVariant& parsed)
{
    switch (parsed.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::QVariantMap:
        return nullRemovedDictionary(parsed.toMap());
    case QMetaType::QVariantList:
        return nullRemovedArray(parsed.toList());
    default:
        return parsed;
    }
}

bool ZNDataImportFromJSONTask::openImportFile()
{
    auto parsed = JsonVariantReader::readFile(importFileURL(), kMaximumFileBytes, [this] { return cancelled(); });
    if (!parsed) {
        if (parsed.error().kind == JsonReadError::Cancelled)
            return false;
        // An unreadable file is only logged here; taskMain then reports its general message that
        // the file could not be opened.
        if (parsed.error().kind == JsonReadError::Unreadable)
            qCWarning(lcDocument) << "Cannot read" << importFileURL() << parsed.error().message;
        else
            failWith(detail::localized("%1 is not JSON: %2").arg(importFileURL(), parsed.error().message));
        return false;
    }
    // The reader leaves out nulls already.
    setNullFreeDictionary(std::move(parsed.value()));
    // A parse can succeed and still leave nothing to import, so validity is checked apart from the
    // error.
    if (dictionary().isValid())
        return true;
    failWith(detail::localized("%1 holds no project data.").arg(importFileURL()));
    return false;
}

} // namespace zn
