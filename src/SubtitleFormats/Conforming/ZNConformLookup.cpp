#include "SubtitleFormats/Conforming/ZNConformLookup.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

ZNConformLookup::ZNConformLookup(ObjectContext& context)
{
    for (ZNFilmedLine* line : context.fetch<ZNFilmedLine>()) {
        const QString uuid = line->uuid().value_or(QString()).toLower();
        // The first of two lines with one uuid, as a fetch of one would find.
        if (!uuid.isEmpty() && !m_lines.contains(uuid))
            m_lines.insert(uuid, line);
    }
    for (ZNTimelineMarker* marker : context.fetch<ZNTimelineMarker>()) {
        const QString key = marker->uniqueKey();
        if (!key.isEmpty() && !m_markers.contains(key))
            m_markers.insert(key, marker);
    }
}

ZNFilmedLine* ZNConformLookup::line(const QString& uuid) const
{
    return uuid.isEmpty() ? nullptr : m_lines.value(uuid.toLower());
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
