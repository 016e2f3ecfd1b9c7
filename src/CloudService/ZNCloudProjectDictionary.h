#pragma once

#include "CloudService/ZNRemoteProjectMergeManager.h"

#include <QString>
#include <QVariantMap>

namespace zn {

class ZNProject;

// The whole project as the cloud service takes and gives it: the project's data with its
// bookkeeping, then its languages, characters, scenes (with lines and spoken lines), markers and
// detection symbols, each list sorted and left out when empty. userRemoteUUID names who made
// this version (left out when empty). Reads the project's context: call on its thread. When
// exportedLines is given (empty) it receives the exported filmed lines as the line diff reads
// them, for comparing this dictionary with the cloud's; they are no part of the dictionary.
QVariantMap dictionaryRepresentationOfProject(const ZNProject* project, const QString& userRemoteUUID,
                                              ZNExportedLines* exportedLines = nullptr);

// Whether two such dictionaries hold the same project: the "project" entry (bookkeeping and
// times of export), the modification marks, null values and the number types JSON does not keep
// are left out of the comparison.
bool sameProjectContent(const QVariantMap& one, const QVariantMap& other);

} // namespace zn
