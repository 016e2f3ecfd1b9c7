#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace zn {

class ObjectContext;
class ZNFilmedLine;
class ZNTimelineMarker;

// The lines by uuid (any letter case) and the markers by unique key of one context, gathered
// once: a change list names every line of the project, one row each.
class ZNConformLookup {
public:
    explicit ZNConformLookup(ObjectContext& context);

    ZNFilmedLine* line(const QString& uuid) const;
    // identifier is the row's: "Marker_" followed by the key.
    ZNTimelineMarker* marker(const QString& identifier) const;

private:
    std::vector<ZNFilmedLine*> m_allLines;
    QHash<QString, ZNFilmedLine*> m_lines; // by uuid as stored
    QHash<QString, ZNTimelineMarker*> m_markers;
    // By case-folded uuid, made on the first row whose uuid is not found as it stands.
    mutable QHash<QString, ZNFilmedLine*> m_foldedLines;
    mutable bool m_foldedMade = false;
};

} // namespace zn
