/*
 * Finds a context's filmed lines by uuid and its markers by key, without a fetch for each row. The
 * constructor gathers both once, so objects added to the context later are not found. A line is
 * sought first as its uuid is stored, then in a case-folded index built on the first miss. That
 * build happens inside a const method without a lock, so one lookup must not be used by several
 * threads at once.
 */
#include "SubtitleFormats/Conforming/ZNConformLookup.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <string_view>

namespace zn {

ZNConformLookup::ZNConformLookup(ObjectContext& context) : m_allLines(context.fetch<ZNFilmedLine>())
{
    m_uuids.reserve(m_allLines.size());
    for (ZNFilmedLine* line : m_allLines)
        m_uuids.push_back(line->uuid().value_or(QString()));
    std::size_t size = 16;
    // The size stays a power of two so that size - 1 works as a mask: 100 uuids give 256 slots.
    // The empty slots that always remain are what ends the probing loops.
    while (size < 2 * m_uuids.size())
        size *= 2;
    m_slots.resize(size);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < m_uuids.size(); ++i) {
        const QString& uuid = m_uuids[i];
        if (uuid.isEmpty())
            continue;
        const std::size_t hash = hashOf(uuid);
        std::size_t at = hash & mask;
        // The first of two lines with one uuid stays, as a fetch of one would find.
        while (m_slots[at].index >= 0 && !(m_slots[at].hash == hash && m_uuids[std::size_t(m_slots[at].index)] == uuid))
            at = (at + 1) & mask;
        if (m_slots[at].index < 0)
            m_slots[at] = {hash, qsizetype(i)};
    }
    for (ZNTimelineMarker* marker : context.fetch<ZNTimelineMarker>()) {
        const QString key = marker->uniqueKey();
        if (!key.isEmpty())
            m_markers.emplace(key, marker);
    }
}

ZNFilmedLine* ZNConformLookup::line(QStringView uuid) const
{
    if (uuid.isEmpty())
        return nullptr;
    // The tool gives back the uuids as the list had them: another letter case is the exception,
    // so the folded index is made only when first needed.
    const std::size_t hash = hashOf(uuid);
    const std::size_t mask = m_slots.size() - 1;
    // Entries are never removed, so the first empty slot proves that the uuid is not in the table.
    for (std::size_t at = hash & mask; m_slots[at].index >= 0; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.hash == hash && m_uuids[std::size_t(slot.index)] == uuid)
            return m_allLines[std::size_t(slot.index)];
    }
    if (!m_foldedMade) {
        m_foldedMade = true;
        m_foldedLines.reserve(qsizetype(m_allLines.size()));
        for (std::size_t i = m_allLines.size(); i-- > 0;)
            if (!m_uuids[i].isEmpty())
                m_foldedLines.emplace(m_uuids[i].toCaseFolded(), m_allLines[i]);
    }
    return m_foldedLines.value(uuid.toString().toCaseFolded());
}

std::size_t ZNConformLookup::hashOf(QStringView uuid)
{
    return std::hash<std::u16string_view>()(std::u16string_view(uuid.utf16(), std::size_t(uuid.size())));
}

ZNTimelineMarker* ZNConformLookup::marker(QStringView identifier) const
{
    const QLatin1String prefix("Marker_");
    if (!identifier.startsWith(prefix))
        return nullptr;
    const QString key = identifier.sliced(prefix.size()).toString();
    // An unknown key gives null, the default value of a pointer.
    return key.isEmpty() ? nullptr : m_markers.value(key);
}

} // namespace zn
