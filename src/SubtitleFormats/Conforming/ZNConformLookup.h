#pragma once

#include <QHash>
#include <QString>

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
    QHash<QString, ZNFilmedLine*> m_lines;
    QHash<QString, ZNTimelineMarker*> m_markers;
};

} // namespace zn
