#pragma once

#include "DialogueRecording/ZNLocalRecordingFileInformationCollector.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zn {

// An edit rate as the project's frame-rate option gives it: 25000/1000, 24000/1001, …
struct ZNAAFEditRate {
    std::int64_t numerator = 25000;
    std::int64_t denominator = 1000;
    friend bool operator==(const ZNAAFEditRate&, const ZNAAFEditRate&) = default;
};

// A time in edit units: time × numerator / denominator in double precision, truncated toward zero.
std::int64_t editUnitsOfTime(double seconds, ZNAAFEditRate rate);
// The length of frames samples at sampleRate in edit units, rounded to the nearest unit.
std::int64_t editUnitsOfSamples(std::int64_t frames, int sampleRate, ZNAAFEditRate rate);

// What goes into the AAF composition: a master mob per take that has essence, a track per
// character with takes, and on each track its chosen takes at their lines' times with fillers
// in the gaps.
struct ZNAAFCompositionPlan {
    struct MasterMob {
        ZNRecordFileInfoPtr take;
        std::uint32_t slotID = 0; // in the master mob: the number of tracks + 2 + its position
        QString name; // the take's clip name
    };
    struct Component {
        bool filler = false;
        std::int64_t length = 0; // edit units
        int masterMob = -1; // index into masterMobs for a clip
    };
    struct Track {
        QString name;
        std::uint32_t slotID = 0; // from 1, over the characters that have takes
        std::vector<Component> components;
        std::int64_t length() const;
    };

    std::vector<MasterMob> masterMobs;
    std::vector<Track> tracks;
    // Takes that should have had a master mob but have no essence, and chosen takes without a
    // track, by file name.
    QStringList leftOut;

    struct Options {
        ZNAAFEditRate editRate;
        bool embedAudioFiles = true; // embedded: master mobs for chosen takes only
        bool useRelativeTime = true;
        double masterStartOffset = 0.0; // seconds, subtracted with relative time
    };
    // The length in edit units of a take's essence, none when it has none (a take that is not
    // integer-PCM WAVE, or cannot be read).
    using EssenceLength = std::function<std::optional<std::int64_t>(const ZNRecordFileInfo& take)>;

    // characterNames: the project's characters in their order, named as takes carry them.
    static ZNAAFCompositionPlan make(const QStringList& characterNames,
                                     const std::map<QString, std::vector<ZNRecordFileInfoPtr>>& collected,
                                     const Options& options, const EssenceLength& essenceLength);
};

} // namespace zn
