/*
 * Packs object URIs into newline-separated UTF-8 text and unpacks them again; both functions must
 * keep the same separator, and absent data or another type unpacks to an empty list.
 */
#include "ProjectSettingsWindow/ZNObjectDrag.h"

#include <QMimeData>

namespace zn {

QMimeData* mimeDataWithObjectURIs(const char* type, const QStringList& uris)
{
    if (uris.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QLatin1String(type), uris.join(u'\n').toUtf8());
    return data;
}

QStringList objectURIsInMimeData(const QMimeData* data, const char* type)
{
    if (!data || !data->hasFormat(QLatin1String(type)))
        return {};
    return QString::fromUtf8(data->data(QLatin1String(type))).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace zn
