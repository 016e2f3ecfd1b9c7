#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace zn {

// One item of a remote-versus-local project comparison. At most one of the five flags is set; a
// node without a flag is present on both sides with nothing to apply. A plain value: the lists
// that hold the nodes own them, and a filmed line's node holds its spoken lines' nodes.
struct ZNRemoteProjectDiffResult {
    QString remoteUUID; // the lower-cased key; a language's code or a marker's id as written
    QString localUUID;
    QString type; // "Scene", "FilmedLine", "SpokenLine", "Character", "DetectionSymbol", "Language", "Marker"
    QString displayName;
    bool changed = false;
    bool removedFromRemote = false;
    bool removedFromLocal = false;
    bool addedFromLocal = false;
    bool addedFromCloud = false;
    QList<ZNRemoteProjectDiffResult> children;
    double start = 0; // seconds; a character's order
    double createdAt = 0; // left at 0 by the diff
    QVariantMap remoteData; // without null values; only on nodes that carry data to apply
    QVariantMap localData;

    bool hasFlag() const
    {
        return changed || removedFromRemote || removedFromLocal || addedFromLocal || addedFromCloud;
    }
    // "* Scene: Opening (key)", with " children = (...)" when it has children.
    QString description() const;
};

} // namespace zn
