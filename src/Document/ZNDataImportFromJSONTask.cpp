#include "Document/ZNDataImportFromJSONTask.h"

#include "Common/Utilities/NullRemoval.h"
#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"

#include <QFile>
#include <QJsonDocument>

namespace zn {

namespace {
// Far beyond any real project; a larger file is refused rather than read into memory.
constexpr qint64 kMaximumFileBytes = qint64(1) << 30;
} // namespace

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
    QFile file(importFileURL());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumFileBytes) {
        qCWarning(lcTask) << "Cannot read" << importFileURL() << file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    QVariant parsed;
    if (json.isObject())
        parsed = json.object().toVariantMap();
    else if (json.isArray())
        parsed = json.array().toVariantList();
    setDictionary(refinedJSONObject(parsed));
    if (dictionary().isValid())
        return true;
    if (error.error != QJsonParseError::NoError)
        failWith(detail::localized("%1 is not JSON: %2 at byte %3")
                     .arg(importFileURL(), error.errorString())
                     .arg(error.offset));
    else
        failWith(detail::localized("%1 holds no project data.").arg(importFileURL()));
    return false;
}

} // namespace zn
