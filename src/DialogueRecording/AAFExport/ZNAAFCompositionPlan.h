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
// character with takes, and on each track its chosen takes at their lines' frames with fillers
// in the gaps. A take running past the next line's frame is cut there, so every line's clip
// starts on its frame; chosen takes of one line follow one another.
struct ZNAAFCompositionPlan {
    struct MasterMob {
        ZNRecordFileInfoPtr take;
        std::uint32_t slotID = 0; // in the master mob: the number of tracks + 2 + its position
        QString name; // the take's clip name
    };
    struct Component {
        bool filler = false;
        std::int64_t length = 0; // edit units; a clip's may be less than its master mob's
        int masterMob = -1; // index into masterMobs for a clip
    };
    struct Track {
        QString name;
        std::uint32_t slotID = 0; // from 1, over the characters that have takes
        std::vector<Component> components;
        std::int64_t length() const;
    };

    // A take that should be in the composition and is not, by file name, and why.
    struct LeftOut {
        enum class Why {
            Unreadable, // should have had a master mob but has no essence
            NoCharacter, // chosen, with no track: no character, or one no longer in the project
            Covered, // chosen, and the next line's take on its track starts before it
        };
        QString fileName;
        Why why = Why::Unreadable;
        friend bool operator==(const LeftOut&, const LeftOut&) = default;
    };

    std::vector<MasterMob> masterMobs;
    std::vector<Track> tracks;
    std::vector<LeftOut> leftOut;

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
