/*
 * Remembers marker names and colours as JSON text under one key of the user defaults. No list is
 * cached: each read parses the stored text afresh, and each change edits such a copy and hands it
 * whole to store, which writes it, syncs and then calls the change handler. Templates are found by
 * name and colour, while their order comes from sortAndTrim. Since that sort is stable, a template
 * put in front stays ahead of those it ties with.
 */
#include "TimeLineEditor/TimelineMarker/ZNRecentTimelineMarkers.h"

#include "Common/Utilities/ColorText.h"
#include "Models/ZNTimelineMarking.h"
#include "Platform/UserDefaults.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zn {
namespace {

const QString kName = QStringLiteral("name");
const QString kColour = QStringLiteral("colour");
const QString kCreated = QStringLiteral("createdAt");
const QString kUsed = QStringLiteral("usedAt");
const QString kCount = QStringLiteral("count");

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// UTC with milliseconds, the form parse reads back, so usedAt keeps its full precision and the
// order by date survives a reload.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

void ZNTimelineMarkerTemplate::use()
{
    ++numberOfUsed;
    usedAt = QDateTime::currentDateTimeUtc();
}

ZNRecentTimelineMarkerController::ZNRecentTimelineMarkerController(UserDefaults& defaults) : m_defaults(defaults)
{
}

ZNRecentTimelineMarkerController& ZNRecentTimelineMarkerController::sharedInstance()
{
    // Built on the first call and kept until the program ends, bound to the standard defaults;
    // other defaults need a controller of their own.
    static ZNRecentTimelineMarkerController controller(UserDefaults::standard());
    return controller;
}

void ZNRecentTimelineMarkerController::sortAndTrim(std::vector<ZNTimelineMarkerTemplate>& templates)
{
    // The stable sort leaves templates that tie on all three values in the order they came in,
    // which is why callers insert or rotate the newest to the front first.
    std::stable_sort(templates.begin(), templates.end(),
                     [](const ZNTimelineMarkerTemplate& a, const ZNTimelineMarkerTemplate& b) {
                         if (a.usedAt != b.usedAt)
                             return a.usedAt > b.usedAt;
                         if (a.numberOfUsed != b.numberOfUsed)
                             return a.numberOfUsed > b.numberOfUsed;
                         return a.createdAt > b.createdAt;
                     });
    // The cut falls on the tail, so the templates used longest ago go first; with 33 in the list
    // the last one is dropped.
    if (templates.size() > kMaximumTemplates)
        templates.resize(kMaximumTemplates);
}

QByteArray ZNRecentTimelineMarkerController::serialise(const std::vector<ZNTimelineMarkerTemplate>& templates)
{
    QJsonArray list;
    for (const ZNTimelineMarkerTemplate& t : templates) {
        QJsonObject object;
        object.insert(kName, t.markingName);
        object.insert(kColour, hexadecimalValueOfAnNSColor(t.markingColour));
        object.insert(kCreated, dateText(t.createdAt));
        object.insert(kUsed, dateText(t.usedAt));
        object.insert(kCount, t.numberOfUsed);
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Returns false with error set at the first entry that does not fit; no entry is skipped or
// repaired.
bool ZNRecentTimelineMarkerController::parse(const QByteArray& json, std::vector<ZNTimelineMarkerTemplate>* out,
                                             QString* error)
{
    static const QRegularExpression colourText(QStringLiteral("^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("not a list");
        return false;
    }
    // Gathered aside and moved to out only when every entry has passed, so a failure at the fifth
    // entry leaves out as it was.
    std::vector<ZNTimelineMarkerTemplate> templates;
    const QJsonArray list = document.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject object = list.at(i).toObject();
        const QJsonValue name = object.value(kName);
        const QJsonValue colour = object.value(kColour);
        const QJsonValue created = object.value(kCreated);
        const QJsonValue used = object.value(kUsed);
        const QJsonValue count = object.value(kCount);
        const QDateTime createdAt = QDateTime::fromString(created.toString(), Qt::ISODateWithMs);
        const QDateTime usedAt = QDateTime::fromString(used.toString(), Qt::ISODateWithMs);
        // A missing or non-numeric count becomes -1, which the range test below turns down.
        const double uses = count.toDouble(-1);
        // The count must be whole and at most 1e15: a double holds each whole number up to 2^53,
        // about 9e15, so the later cast to qint64 loses nothing. A count of 2.5 fails because its
        // floor is 2.
        if (!list.at(i).isObject() || !name.isString() || !colour.isString() ||
            !colourText.match(colour.toString()).hasMatch() || !createdAt.isValid() || !usedAt.isValid() ||
            !count.isDouble() || uses < 0 || uses > 1e15 || uses != std::floor(uses)) {
            *error = QStringLiteral("entry %1 is not a marker template").arg(i);
            return false;
        }
        ZNTimelineMarkerTemplate t;
        t.markingName = name.toString();
        t.markingColour = colorFromHexadecimalValue(colour.toString());
        // The text may have eight digits, but a template read back is opaque whatever alpha they
        // gave.
        t.markingColour.setAlphaF(1.0);
        t.createdAt = createdAt;
        t.usedAt = usedAt;
        t.numberOfUsed = qint64(uses);
        templates.push_back(std::move(t));
    }
    *out = std::move(templates);
    return true;
}

std::vector<ZNTimelineMarkerTemplate> ZNRecentTimelineMarkerController::recentlyUsedMarkerTemplates() const
{
    // An absent value is the normal state before the first marker and gives an empty list without
    // a warning; only text that fails to parse is logged.
    const QVariant stored = m_defaults.objectForKey(QString::fromLatin1(kZNRecentMarkerTemplatesKey));
    if (!stored.isValid())
        return {};
    std::vector<ZNTimelineMarkerTemplate> templates;
    QString error;
    if (!parse(stored.toString().toUtf8(), &templates, &error)) {
        qCWarning(lcTimeline, "The recent markers could not be read (%s); starting with none.", qUtf8Printable(error));
        return {};
    }
    // Blank names go before the cut, so they take none of the 32 places.
    std::erase_if(templates, [](const ZNTimelineMarkerTemplate& t) { return isBlank(t.markingName); });
    sortAndTrim(templates);
    return templates;
}

// The text is not trimmed: a single space finds just the names that contain a space.
std::vector<ZNTimelineMarkerTemplate> ZNRecentTimelineMarkerController::templatesMatching(const QString& text) const
{
    std::vector<ZNTimelineMarkerTemplate> templates = recentlyUsedMarkerTemplates();
    if (!text.isEmpty())
        std::erase_if(templates, [&](const ZNTimelineMarkerTemplate& t) {
            return !t.markingName.contains(text, Qt::CaseInsensitive);
        });
    return templates;
}

// Writes the list as given, so callers sort and trim it first. The handler runs last and can read
// the new list back at once.
void ZNRecentTimelineMarkerController::store(std::vector<ZNTimelineMarkerTemplate> templates)
{
    m_defaults.setString(QString::fromLatin1(kZNRecentMarkerTemplatesKey), QString::fromUtf8(serialise(templates)));
    m_defaults.sync();
    if (m_changed)
        m_changed();
}

// A null marker changes nothing. A known or blank one adds nothing, yet the list is still stored
// and the change handler still runs.
void ZNRecentTimelineMarkerController::updateRecentlyUsedMarkerTemplatesWithMarker(const ZNTimelineMarking* marker)
{
    if (!marker)
        return;
    ZNTimelineMarkerTemplate made;
    made.markingName = marker->markingName();
    made.markingColour = marker->markingColour();
    made.usedAt = QDateTime::currentDateTimeUtc();
    made.numberOfUsed = 1;
    std::vector<ZNTimelineMarkerTemplate> templates = recentlyUsedMarkerTemplates();
    if (std::find(templates.begin(), templates.end(), made) == templates.end() && !isBlank(made.markingName)) {
        // In front: two markers made within one millisecond tie on their times, and the sort
        // keeps the newer first.
        templates.insert(templates.begin(), std::move(made));
        sortAndTrim(templates);
    }
    store(std::move(templates));
}

// The stored entry is the one counted up, not the caller's copy: if the list says 4 uses and
// chosen says 2, the result is 5. An unknown template is added with chosen's own count plus one.
void ZNRecentTimelineMarkerController::useTemplate(const ZNTimelineMarkerTemplate& chosen)
{
    std::vector<ZNTimelineMarkerTemplate> templates = recentlyUsedMarkerTemplates();
    const auto it = std::find(templates.begin(), templates.end(), chosen);
    if (it != templates.end()) {
        // Marked as used before the rotation, after which this iterator may point at another
        // template. Rotating A, B, C for C gives C, A, B.
        it->use();
        std::rotate(templates.begin(), it, std::next(it)); // first among equal times, as it was last used
    } else {
        ZNTimelineMarkerTemplate added = chosen;
        added.use();
        templates.insert(templates.begin(), std::move(added));
    }
    sortAndTrim(templates);
    store(std::move(templates));
}

// Null is logged, and a template not in the list is passed over in silence; in both cases nothing
// is stored and the handler is not called.
void ZNRecentTimelineMarkerController::removeRecentlyUsedMarkerTemplate(const ZNTimelineMarkerTemplate* chosen)
{
    if (!chosen) {
        qCWarning(lcTimeline, "Marking Template is nil?");
        return;
    }
    std::vector<ZNTimelineMarkerTemplate> templates = recentlyUsedMarkerTemplates();
    const auto it = std::find(templates.begin(), templates.end(), *chosen);
    if (it == templates.end())
        return;
    templates.erase(it);
    store(std::move(templates));
}

} // namespace zn
