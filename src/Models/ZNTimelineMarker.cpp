/*
 * Gives a timeline marker its default values, its derived values and its export form. Colour,
 * label attributes, label width and timecode are worked out from the stored attributes on each
 * call, so nothing here has to be kept in step by hand. The setters for time and colour instead
 * announce the derived key that depends on what they change. The marker's colour feeds
 * markingNameAttributes, which supplies both the font that labelWidth measures and the text colour
 * outside editing.
 */
#include "Models/ZNTimelineMarker.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Utilities/ColorText.h"
#include "Common/Utilities/StringTrimming.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNScriptLineTextAttribute.h"

#include <QFontMetricsF>

namespace zn {

namespace {

// A blank label still leaves room to click the flag.
constexpr double kBlankLabelWidth = 32.0;

} // namespace

void ZNTimelineMarker::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setMarkingName(QStringLiteral("New Marker"));
    setMarkingColour(QColor(Qt::green));
    // Each new marker gets its own key, since timelineMarkerWithUniqueKey finds a marker by that
    // alone.
    setUniqueKey(NNUUIDv1Generator::sharedInstance().newReorderedUUIDv1String());
}

void ZNTimelineMarker::setMarkingTime(double time)
{
    willChangeValue(QStringLiteral("timecode"));
    setTime(time);
    didChangeValue(QStringLiteral("timecode"));
}

void ZNTimelineMarker::setMarkingName(const QString& name)
{
    set(MarkingName, name.isNull() ? std::nullopt : std::optional(name));
}

QColor ZNTimelineMarker::markingColour() const
{
    return colorFromHexadecimalValue(markingColourHex().value_or(QString()));
}

// The key announced is the name's colour, not the stored hex text, because the label colour is
// derived from the marker's colour. A colour with no hex text clears the attribute.
void ZNTimelineMarker::setMarkingColour(const QColor& colour)
{
    const QString hex = hexadecimalValueOfAnNSColor(colour);
    willChangeValue(QStringLiteral("markingNameColour"));
    setMarkingColourHex(hex.isNull() ? std::nullopt : std::optional(hex));
    didChangeValue(QStringLiteral("markingNameColour"));
}

// Only the outer white space is left out of the measurement: " Act 1 " is as wide as "Act 1", and
// a name of spaces alone gets the blank width.
double ZNTimelineMarker::labelWidth() const
{
    const QString trimmed = stringByTrimmingTrailingWhitespaceAndNewlineCharacters(
        stringByTrimmingLeadingWhitespaceAndNewlineCharacters(markingName()));
    if (trimmed.isEmpty())
        return kBlankLabelWidth;
    const ZNTextAttributes attributes = markingNameAttributes();
    const QFont font = ZNStyledText::qFont(attributes.font.value_or(ZNTextFont{}));
    return QFontMetricsF(font).horizontalAdvance(trimmed);
}

ZNTextAttributes ZNTimelineMarker::markingNameAttributes() const
{
    return ZNScriptLineTextAttribute::sharedInstance().normalTextAttributesWithBackgroundColour(markingColour());
}

QColor ZNTimelineMarker::markingNameColour() const
{
    if (m_editing)
        return znControlTextColor();
    return markingNameAttributes().foregroundColour;
}

// Without a project there is no timecode option to format with, so the text is null.
QString ZNTimelineMarker::timecode() const
{
    const ZNProject* project = ZNProject::projectInManagedObjectContext(context());
    if (!project)
        return {};
    return project->timeCodeOption()->timeCodeStringFromTimeInterval(markingTime());
}

void ZNTimelineMarker::refreshForUndoRedo()
{
    announce(QStringLiteral("markingColour"));
    announce(QStringLiteral("markingNameColour"));
}

ZNTimelineMarker* ZNTimelineMarker::timelineMarkerWithUniqueKey(const QString& key, ObjectContext* context)
{
    if (!context)
        return nullptr;
    const auto found = context->fetch<ZNTimelineMarker>(
        [&key](const ZNTimelineMarker& m) {
            // A marker with no stored key matches nothing, not even an empty key.
            const auto stored = m.get(UniqueKey);
            return stored && *stored == key;
        },
        {}, 1);
    return found.empty() ? nullptr : found.front();
}

// Every key is present even when its attribute is absent; absent texts become empty strings rather
// than null ones.
QVariantMap ZNTimelineMarker::intermediateDataInDictionary() const
{
    return {
        {QStringLiteral("time"), markingTime()},
        {QStringLiteral("name"), get(MarkingName).value_or(QStringLiteral(""))},
        {QStringLiteral("color"), markingColourHex().value_or(QStringLiteral(""))},
        {QStringLiteral("id"), get(UniqueKey).value_or(QStringLiteral(""))},
        {QStringLiteral("modifiedAfterSync"), modifiedAfterSync().value_or(false)},
    };
}

} // namespace zn
