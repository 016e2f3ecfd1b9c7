/*
 * Plans the tracks, master mobs and clips of a composition from the recorded takes of each
 * character. Tracks come first, because the slot numbers of the master mobs start after them; then
 * each take's essence is measured, and only measured takes can become clips. Selected takes are
 * laid along their track in edit units, with filler for gaps and earlier clips cut where a later
 * line begins. Selected takes that get no place are collected with a reason in leftOut.
 */
#include "DialogueRecording/AAFExport/ZNAAFCompositionPlan.h"

#include "DialogueRecording/RecordingLog.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace zn {

// Drops the fraction of a unit: 1.5 s at 24000/1001 is 35.96 units and gives 35. Truncation goes
// towards zero, so -1.5 units gives -1.
std::int64_t editUnitsOfTime(double seconds, ZNAAFEditRate rate)
{
    if (rate.denominator == 0)
        return 0;
    const double units = seconds * double(rate.numerator) / double(rate.denominator);
    // A frame's time (n x 1001/24000) comes back a hair under n as often as not: it is frame n.
    const double whole = std::round(units);
    if (std::abs(units - whole) < 1e-6)
        return std::int64_t(whole);
    return std::int64_t(std::trunc(units));
}

// Rounds to the nearest unit, halves up, in whole numbers: at 48000 Hz and 24/1, 1000 samples are
// exactly half a unit and give 1, while 999 give 0.
std::int64_t editUnitsOfSamples(std::int64_t frames, int sampleRate, ZNAAFEditRate rate)
{
    if (sampleRate <= 0 || rate.denominator <= 0 || frames <= 0)
        return 0;
    // The product, doubled below, can outgrow 64 bits for long recordings at a rate with a large
    // numerator.
    const __int128 scaled = __int128(frames) * rate.numerator;
    const __int128 per = __int128(rate.denominator) * sampleRate;
    return std::int64_t((scaled * 2 + per) / (per * 2));
}

std::int64_t ZNAAFCompositionPlan::Track::length() const
{
    std::int64_t total = 0;
    for (const Component& c : components)
        total += c.length;
    return total;
}

ZNAAFCompositionPlan ZNAAFCompositionPlan::make(const QStringList& characterNames,
                                                const std::map<QString, std::vector<ZNRecordFileInfoPtr>>& collected,
                                                const Options& options, const EssenceLength& essenceLength)
{
    using LeftOut = ZNAAFCompositionPlan::LeftOut;
    ZNAAFCompositionPlan plan;
    std::vector<ZNRecordFileInfoPtr> exported;
    for (const QString& name : characterNames) {
        const auto found = collected.find(name);
        // A character named twice gets one track.
        if (found == collected.end() || found->second.empty() ||
            std::any_of(plan.tracks.begin(), plan.tracks.end(), [&](const Track& t) { return t.name == name; }))
            continue;
        qCDebug(lcRecording) << "Should add track for" << name;
        // Track numbers start at 1 and follow the order of characterNames, without gaps for
        // skipped names.
        plan.tracks.push_back({name, std::uint32_t(plan.tracks.size() + 1), {}});
        exported.insert(exported.end(), found->second.begin(), found->second.end());
    }
    // Lengths of the master mobs' essence, by take.
    std::map<const ZNRecordFileInfo*, std::pair<int, std::int64_t>> mobs;
    // With three tracks numbered 1 to 3, the master mobs start at 5.
    const auto firstSlot = std::uint32_t(plan.tracks.size() + 2);
    for (std::size_t i = 0; i < exported.size(); ++i) {
        const ZNRecordFileInfoPtr& take = exported[i];
        // Without embedding, unselected takes get a master mob too, though never a clip.
        if (options.embedAudioFiles && !take->selected)
            continue;
        const std::optional<std::int64_t> length = essenceLength(*take);
        if (!length) {
            plan.leftOut.push_back(
                {QFileInfo(take->fullOriginalSourceAudioFilePath).fileName(), LeftOut::Why::Unreadable});
            continue;
        }
        mobs[take.get()] = {int(plan.masterMobs.size()), *length};
        // The slot follows the take's place in exported, not in masterMobs: when the second take
        // is skipped, the third still gets firstSlot + 2.
        plan.masterMobs.push_back({take, firstSlot + std::uint32_t(i), take->recomendedClipName()});
    }
    const auto frameOf = [&](const ZNRecordFileInfo& take) {
        return editUnitsOfTime(take.startTime - (options.useRelativeTime ? options.masterStartOffset : 0.0),
                               options.editRate);
    };
    for (Track& track : plan.tracks) {
        // In the order of their lines' frames: line numbers need not follow the time.
        std::vector<ZNRecordFileInfoPtr> chosen;
        for (const ZNRecordFileInfoPtr& take : collected.at(track.name))
            if (take->selected && mobs.count(take.get()) != 0) // else named when its master mob was not made
                chosen.push_back(take);
        // Takes on the same frame keep their collected order, which decides below which of them is
        // cut.
        std::stable_sort(chosen.begin(), chosen.end(), [&](const ZNRecordFileInfoPtr& a, const ZNRecordFileInfoPtr& b) {
            return frameOf(*a) < frameOf(*b);
        });
        // Equals the sum of the component lengths so far, so each change to a component must
        // change it too.
        std::int64_t position = 0;
        const ZNRecordFileInfo* previous = nullptr;
        for (const ZNRecordFileInfoPtr& take : chosen) {
            const auto mob = mobs.find(take.get());
            qCDebug(lcRecording) << "Adding" << take->description();
            const std::int64_t target = frameOf(*take);
            // A further take of the same line does not cut the one before; it follows it, even if
            // that is later than its own frame.
            const bool sameLine = previous && previous->lineNumber == take->lineNumber;
            if (target > position) {
                // Filler has no master mob; its -1 must not be used as an index.
                track.components.push_back({true, target - position, -1});
                position = target;
            } else if (!sameLine && target >= 0) {
                // The clips before end where this line begins; one that would begin there too is dropped.
                while (position > target && !track.components.empty() && !track.components.back().filler) {
                    Component& last = track.components.back();
                    // Example: clips of 30 and 5 units end at 100 and the new line begins at 90.
                    // The 5 goes entirely, then the 30 is cut to 25.
                    const std::int64_t cut = std::min(position - target, last.length);
                    last.length -= cut;
                    position -= cut;
                    if (last.length == 0) {
                        // Only a clip cut to nothing is reported; a shortened one is not. The name
                        // is read before pop_back, which ends the life of last.
                        plan.leftOut.push_back(
                            {QFileInfo(
                                 plan.masterMobs[std::size_t(last.masterMob)].take->fullOriginalSourceAudioFilePath)
                                 .fileName(),
                             LeftOut::Why::Covered});
                        track.components.pop_back();
                    }
                }
            }
            track.components.push_back({false, mob->second.second, mob->second.first});
            position += mob->second.second;
            previous = take.get();
        }
    }
    // Takes of lost lines, or of a character no longer in the project, have no track.
    for (const auto& [name, takes] : collected) {
        // Lambdas can capture a structured binding only from C++20 on; a plain reference works
        // before that too.
        const QString& character = name;
        if (std::none_of(plan.tracks.begin(), plan.tracks.end(), [&](const Track& t) { return t.name == character; }))
            for (const ZNRecordFileInfoPtr& take : takes)
                if (take->selected)
                    plan.leftOut.push_back(
                        {QFileInfo(take->fullOriginalSourceAudioFilePath).fileName(), LeftOut::Why::NoCharacter});
    }
    return plan;
}

} // namespace zn
