/*
 * Holds the conversions that the reading and writing tasks need for this format: frame rates to
 * and from their names, a stable order for events, and single-line text. Both rate lookups go
 * through one table that is built on first use, so a name and its frame duration agree in both
 * directions.
 */
#include "SubtitleFormats/NETFLIX/ZNTTALFile.h"

#include "Common/Timecode/ZNExactFrameRate.h"
#include "Common/Timecode/ZNTimeCodeOption.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// The format's rate names and the project rates they stand for; each frame lasts what the
// timecode's own table gives that rate.
const std::vector<ZNTTALFrameRate>& frameRates()
{
    // Built once, on first use, and shared from then on. The durations are those of a timecode
    // option without drop frames.
    static const std::vector<ZNTTALFrameRate> rates = [] {
        const std::pair<const char*, float> names[] = {
            {"FPS_2397", 23.976f}, {"FPS_2400", 24.0f}, {"FPS_2500", 25.0f},  {"FPS_2997", 29.97f},
            {"FPS_3000", 30.0f},   {"FPS_5000", 50.0f}, {"FPS_5994", 59.94f}, {"FPS_6000", 60.0f},
        };
        std::vector<ZNTTALFrameRate> out;
        for (const auto& [name, rate] : names) {
            const ZNMediaTime frame = ZNTimeCodeOption(rate, false).minFrameTime();
            out.push_back({QString::fromLatin1(name), rate, frame.value, frame.timescale});
        }
        return out;
    }();
    return rates;
}

} // namespace

ZNTTALFrameRate ttalFrameRateNamed(const QString& name)
{
    for (const ZNTTALFrameRate& rate : frameRates())
        if (rate.name == name)
            return rate;
    // Index 2 is FPS_2500, so the fallback depends on the order of the table above.
    return frameRates()[2];
}

QString ttalFrameRateName(double rate)
{
    // Named by the exact rate it counts at: 23.98 is FPS_2397 as 23.976 is.
    const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(rate);
    for (const ZNTTALFrameRate& named : frameRates())
        if (exact && znExactFrameRateOf(named.projectRate) == exact)
            return named.name;
    return QStringLiteral("Invalid?");
}

// JSON members are keyed, not ordered by time, so the events are sorted before use. A missing or
// non-numeric start counts as frame 0 and sorts to the front.
std::vector<std::pair<QString, QJsonObject>> ttalEventsInOrder(const QJsonObject& events)
{
    struct Keyed {
        double start;
        QString key;
        QJsonObject event;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(events.size()));
    const QString start = QStringLiteral("start");
    for (auto it = events.begin(); it != events.end(); ++it) {
        QJsonObject event = it.value().toObject();
        const double frame = event.value(start).toDouble();
        keyed.push_back({frame, it.key(), std::move(event)});
    }
    // Keys are unique within one object, so comparing them on equal starts leaves no ties, and the
    // result does not depend on std::sort being unstable. Events "b" at 10, "a" at 10 and "c" at 5
    // come out as c, a, b.
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.start != b.start ? a.start < b.start : a.key < b.key; });
    std::vector<std::pair<QString, QJsonObject>> ordered;
    ordered.reserve(keyed.size());
    for (Keyed& k : keyed)
        ordered.emplace_back(std::move(k.key), std::move(k.event));
    return ordered;
}

QString ttalText(const QString& text)
{
    // The pair \r\n stands first so that it matches as one line end: "a\r\nb" becomes "a b", with
    // one blank and not two.
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}\\x{85}]"));
    QString result = text;
    return result.replace(lineEnd, QStringLiteral(" "));
}

} // namespace zn
