#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>

namespace zn {

// One archived object of a named class: its fields under string keys.
struct ZNArchivedObject {
    QString className;
    QVariantMap fields;
};

inline constexpr const char* kZNKeyedArchiveErrorDomain = "ZNKeyedArchive";

// Keyed archives ($archiver, $objects, $top, CF$UID) as binary property lists: the format of the
// report and export presets. Values are QString, bool, integers, double, QByteArray, QVariantList,
// QVariantMap (text keys) and ZNArchivedObject; an invalid QVariant is the archive's null.
// Reentrant.
namespace ZNKeyedArchive {

struct Limits {
    qsizetype maxBytes = 16 * 1024 * 1024;
    int maxDepth = 32;
    qsizetype maxValues = 200000; // decoded values, shared ones counted at every use
};

// The root object's booleans and numbers are written inline in its record, as an archiver
// writes encoded scalars; the same values inside lists and dictionaries become number objects.
QByteArray archivedData(const ZNArchivedObject& root);
// A root of any value: a dictionary, a list, a text.
QByteArray archivedRootValue(const QVariant& root);

// Decodes the archive's root. Lists, dictionaries, texts, data and numbers are always read;
// objects of other classes only when their class name is in classes. Unknown classes, cycles,
// and archives past the limits are refused with an error naming the fault.
Expected<QVariant> unarchive(const QByteArray& data, const QSet<QString>& classes, const Limits& limits = {});

} // namespace ZNKeyedArchive

} // namespace zn

Q_DECLARE_METATYPE(zn::ZNArchivedObject)
