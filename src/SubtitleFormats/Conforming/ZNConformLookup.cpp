#include "SubtitleFormats/Conforming/ZNConformLookup.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

ZNConformLookup::ZNConformLookup(ObjectContext& context) : m_allLines(context.fetch<ZNFilmedLine>())
{
    m_lines.reserve(qsizetype(m_allLines.size()));
    for (ZNFilmedLine* line : m_allLines) {
        // The first of two lines with one uuid, as a fetch of one would find.
        if (const std::optional<QString> uuid = line->uuid(); uuid && !uuid->isEmpty())
            m_lines.emplace(*uuid, line);
    }
    for (ZNTimelineMarker* marker : context.fetch<ZNTimelineMarker>()) {
        const QString key = marker->uniqueKey();
        if (!key.isEmpty())
            m_markers.emplace(key, marker);
    }
}

ZNFilmedLine* ZNConformLookup::line(const QString& uuid) const
{
    if (uuid.isEmpty())
        return nullptr;
    // The tool gives back the uuids as the list had them: another letter case is the exception,
    // so the folded index is made only when first needed.
    if (ZNFilmedLine* exact = m_lines.value(uuid))
        return exact;
    if (!m_foldedMade) {
        m_foldedMade = true;
        m_foldedLines.reserve(qsizetype(m_allLines.size()));
        for (ZNFilmedLine* line : m_allLines)
            if (const std::optional<QString> key = line->uuid(); key && !key->isEmpty())
                m_foldedLines.emplace(key->toCaseFolded(), line);
    }
    return m_foldedLines.value(uuid.toCaseFolded());
}

ZNTimelineMarker* ZNConformLookup::marker(const QString& identifier) const
{
    const QLatin1String prefix("Marker_");
    if (!identifier.startsWith(prefix))
        return nullptr;
    const QString key = identifier.mid(prefix.size());
    return key.isEmpty() ? nullptr : m_markers.value(key);
}

} // namespace zn
