#pragma once

#include "CloudService/ZNRemoteProjectMergeManager.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zn {

// A project's identifier as the service gives it: letters, digits and hyphens, nothing that could
// name another path or be read as one.
bool isCloudIdentifier(const QString& id);

// What the cloud sends as a whole project is checked before anything of it is taken: a wrong
// answer must not reach the script. Each check answers why the project is refused, or nothing.
namespace ZNCloudProjectCheck {

// The lists, their items, the keys the merge reads and their types; the "project" entry's
// identifier and version. expectedCloudId, when not empty, is the identifier the answer must name.
std::optional<QString> problemOfRemoteProject(const QVariantMap& remote, const QString& expectedCloudId);

// The local items of each kind against those the merge would delete: a merge that would take
// away every scene, character or language of the project, or most of its lines, scenes or
// characters, is refused, however small the project.
struct LocalCounts {
    qsizetype lines = 0;
    qsizetype scenes = 0;
    qsizetype characters = 0;
    qsizetype languages = 0;
};
// A copy without its "scenes", "characters" or "languages" list while this one has such items:
// a project always has them, so the list was lost on the way, and reading it as empty would
// delete them all. (Markers and detection symbols are left out when there are none.)
std::optional<QString> problemOfMissingLists(const QVariantMap& remote, const LocalCounts& local);
std::optional<QString> problemOfMerge(const LocalCounts& local, const ZNDiffList& lines, const ZNDiffList& scenes,
                                      const ZNDiffList& characters, const ZNDiffList& languages);

} // namespace ZNCloudProjectCheck
} // namespace zn
