#pragma once

#include "Common/Timecode/ZNTimeCodeOption.h"

#include <QSet>
#include <QSize>
#include <QString>

#include <vector>

namespace zn {

// A picture size offered by the movie export; zero means the source video's size.
struct ZNVideoExportResolutionValue {
    QString name;
    QSize size;
    QString description() const { return name; }
};

// A frame rate offered by the movie export; a zero duration means the project's rate.
struct ZNVideoExportFrameOptionValue {
    QString name;
    float frameRate = 0.0f;
    ZNMediaTime frameDuration;
    QString description() const { return name; }
};

// The choices of one movie export.
struct ZNVideoExportOption {
    double startTime = -1.0; // project time, seconds
    double durationTime = -1.0; // negative: the whole timeline
    ZNMediaTime frameDuration; // zero: the project's frame rate
    QString videoCodecKey = QStringLiteral("h264");
    QSize videoSize; // empty: the source video's size
    QSet<QString> selectedCharacterUUIDs;

    static const ZNVideoExportOption& defaultOption();
    static const std::vector<ZNVideoExportResolutionValue>& possibleResolutions();
    static const std::vector<ZNVideoExportFrameOptionValue>& possibleFrameDuartions();
};

} // namespace zn
