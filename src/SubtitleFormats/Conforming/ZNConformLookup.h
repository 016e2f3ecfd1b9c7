#pragma once

#include <QHash>
#include <QStringView>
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

    ZNFilmedLine* line(QStringView uuid) const;
    // identifier is the row's: "Marker_" followed by the key.
    ZNTimelineMarker* marker(QStringView identifier) const;

private:
    static std::size_t hashOf(QStringView uuid);

    std::vector<ZNFilmedLine*> m_allLines;
    std::vector<QString> m_uuids; // of m_allLines
    // The lines by uuid as stored: open addressing over a table at most half full, each slot the
    // uuid's hash and its line's place in m_allLines (-1: empty). Qt's hash table was most of the
    // cost of loading a long list: a node and a seeded hash per line.
    struct Slot {
        std::size_t hash = 0;
        qsizetype index = -1;
    };
    std::vector<Slot> m_slots;
    QHash<QString, ZNTimelineMarker*> m_markers;
    // By case-folded uuid, made on the first row whose uuid is not found as it stands.
    mutable QHash<QString, ZNFilmedLine*> m_foldedLines;
    mutable bool m_foldedMade = false;
};

} // namespace zn
