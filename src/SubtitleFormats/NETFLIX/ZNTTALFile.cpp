#include "SubtitleFormats/NETFLIX/ZNTTALFile.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

const std::vector<ZNTTALFrameRate>& frameRates()
{
    static const std::vector<ZNTTALFrameRate> rates = {
        {QStringLiteral("FPS_2397"), 23.976f, 1001, 24000},
        {QStringLiteral("FPS_2400"), 24.0f, 1000, 24000},
        {QStringLiteral("FPS_2500"), 25.0f, 1000, 25000},
        {QStringLiteral("FPS_2997"), 29.97f, 1001, 30000},
        {QStringLiteral("FPS_3000"), 30.0f, 1000, 30000},
        {QStringLiteral("FPS_5000"), 50.0f, 1000, 50000},
        // The project has no 59.94 option: 60 it is, while the frames keep their true length.
        {QStringLiteral("FPS_5994"), 60.0f, 1001, 60000},
        {QStringLiteral("FPS_6000"), 60.0f, 1000, 60000},
    };
    return rates;
}

} // namespace

ZNTTALFrameRate ttalFrameRateNamed(const QString& name)
{
    for (const ZNTTALFrameRate& rate : frameRates())
        if (rate.name == name)
            return rate;
    return frameRates()[2];
}

QString ttalFrameRateName(double rate)
{
    static const std::pair<double, const char*> names[] = {
        {23.976, "FPS_2397"}, {24.0, "FPS_2400"}, {25.0, "FPS_2500"},  {29.97, "FPS_2997"},
        {30.0, "FPS_3000"},   {50.0, "FPS_5000"}, {59.94, "FPS_5994"}, {60.0, "FPS_6000"},
    };
    for (const auto& [value, name] : names)
        if (std::abs(rate - value) <= 0.0005)
            return QString::fromLatin1(name);
    return QStringLiteral("Invalid?");
}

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
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}\\x{85}]"));
    QString result = text;
    return result.replace(lineEnd, QStringLiteral(" "));
}

} // namespace zn
