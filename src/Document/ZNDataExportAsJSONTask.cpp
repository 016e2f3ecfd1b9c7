#include "Document/ZNDataExportAsJSONTask.h"

#include "Document/DocumentLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <charconv>
#include <cmath>

namespace zn {

namespace {

QJsonValue jsonValue(const QVariant& v);

// A single-precision value as the double its shortest text reads as, so that 23.976f is
// written 23.976.
double shortestDouble(float f)
{
    if (!std::isfinite(f))
        return static_cast<double>(f);
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
    double d = static_cast<double>(f);
    std::from_chars(buffer, r.ptr, d);
    return d;
}

QJsonObject jsonObject(const QVariantMap& map)
{
    QJsonObject out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), jsonValue(it.value()));
    return out;
}

QJsonValue jsonValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Float:
        return shortestDouble(v.toFloat());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return static_cast<double>(v.toULongLong());
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QVariantMap:
        return jsonObject(v.toMap());
    case QMetaType::QVariantList: {
        QJsonArray out;
        for (const QVariant& item : v.toList())
            out.append(jsonValue(item));
        return out;
    }
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(v.toStringList());
    default:
        return QJsonValue::fromVariant(v);
    }
}

} // namespace

QByteArray ZNDataExportAsJSONTask::jsonData(const QVariantMap& dictionary)
{
    return QJsonDocument(jsonObject(dictionary)).toJson(QJsonDocument::Indented);
}

bool ZNDataExportAsJSONTask::writeData(const QVariantMap& dictionary)
{
    const QByteArray data = jsonData(dictionary);
    // A failed write leaves the previous export (or snapshot) whole.
    QSaveFile file(exportFileURL());
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(lcTask) << "Failed to write JSON export file." << exportFileURL() << file.errorString();
        setLastError(ZNError(kZNJSONExportWriteFailedCode, QStringLiteral("Failed to write JSON export file.")));
        return false;
    }
    return true;
}

} // namespace zn
