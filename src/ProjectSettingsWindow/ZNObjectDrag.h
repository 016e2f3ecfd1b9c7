#pragma once

#include <QStringList>

class QMimeData;

namespace zn {

// Drags of managed objects between the settings' lists carry the objects' URIs, one a line,
// under a type named after the entity.
// Null for no URI.
QMimeData* mimeDataWithObjectURIs(const char* type, const QStringList& uris);
QStringList objectURIsInMimeData(const QMimeData* data, const char* type);

} // namespace zn
