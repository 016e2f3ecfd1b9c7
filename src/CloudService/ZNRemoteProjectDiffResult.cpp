/*
 * Words a diff node as one marked line, followed by its children in the same form.
 */
#include "CloudService/ZNRemoteProjectDiffResult.h"

#include <QStringList>

namespace zn {

QString ZNRemoteProjectDiffResult::description() const
{
    QString mark = QStringLiteral("  ");
    QString key = remoteUUID;
    if (changed) {
        mark = QStringLiteral("* ");
    } else if (removedFromRemote) {
        mark = QStringLiteral("-R");
        // A node found only on the local side may have no remote key, so the local one is shown.
        key = localUUID;
    } else if (addedFromLocal) {
        mark = QStringLiteral("+L");
        key = localUUID;
    } else if (addedFromCloud) {
        mark = QStringLiteral("+R");
    }
    QString text = QStringLiteral("%1 %2: %3 (%4)").arg(mark, type, displayName, key);
    if (!children.isEmpty()) {
        QStringList parts;
        // Each child words its own children in turn, so the depth follows the tree.
        for (const ZNRemoteProjectDiffResult& child : children)
            parts << child.description();
        text += QStringLiteral(" children = (\n    %1\n)").arg(parts.join(QStringLiteral(",\n    ")));
    }
    return text;
}

} // namespace zn
