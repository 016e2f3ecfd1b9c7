#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace zn {

// The TTAL timed-text JSON: `meta`, `characters` (by character key) and `events` (by event key),
// times in frames at the rate named by meta.fps.

inline const QString kZNTTALNoCharacterKey = QStringLiteral("00000000-0000-0000-0000-000000000000");

// A rate name of the format, the project rate it stands for and the duration of one frame
// (seconds = frames × value ÷ timescale).
struct ZNTTALFrameRate {
    QString name;
    float projectRate = 25.0f;
    std::int64_t value = 1000;
    std::int64_t timescale = 25000;
};

// The rate of a name; FPS_2500 for any other or missing name.
ZNTTALFrameRate ttalFrameRateNamed(const QString& name);
// The name of a project rate (the one that counts at its exact rate), "Invalid?" for any other.
QString ttalFrameRateName(double rate);

// The events in a fixed order: by start frame, then by key.
std::vector<std::pair<QString, QJsonObject>> ttalEventsInOrder(const QJsonObject& events);

// Line ends become blanks.
QString ttalText(const QString& text);

} // namespace zn
