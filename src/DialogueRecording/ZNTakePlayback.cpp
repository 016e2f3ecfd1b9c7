/*
 * Turns a take file into something playable and measures its length, going through MediaAsset for
 * the item and, where it can, through the PCM header for the length.
 */
#include "DialogueRecording/ZNTakePlayback.h"

#include "DialogueRecording/ZNPcmTakeFile.h"

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/PlaybackComposition.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/ZNAssetCompositionManager.h"

namespace zn {

Expected<PlayerItemPtr> takePlayerItem(const QString& path)
{
    Expected<MediaAsset::Description> description = MediaAsset::describe(path);
    if (!description)
        return unexpected(description.error());
    for (const MediaAssetTrackPtr& track : description->tracks) {
        // A track that cannot be decoded is passed over, so a later audio track may be used; with
        // none left, the error at the end is answered.
        if (track->mediaType != MediaType::Audio || !track->decodable)
            continue;
        auto composition = std::make_shared<PlaybackComposition>();
        const CompositionSource source = ZNSourceAsset::sourceOf(*track);
        ZNError error;
        // Inserted at time 0 in the track's own timescale, so the item starts with the take's
        // sound wherever the source range begins.
        if (!composition->addTrack(MediaType::Audio)
                 .insertTimeRange(source.timeRange, source, MediaTime(0, source.timeRange.duration.timescale), &error))
            return unexpected(error);
        return std::make_shared<PlayerItem>(composition);
    }
    return unexpected(
        ZNError(QStringLiteral("com.zarnel.recordingFile"), 998877, QStringLiteral("Failed to load recording file")));
}

std::unique_ptr<Player> makeTakePlayer(PlayerItemPtr item)
{
    const PlayerFactory factory = part(kZNPlayerFactory);
    std::unique_ptr<Player> player = factory ? factory(std::move(item)) : nullptr;
    // The device is read as the player is made; a later choice in the selector does not reach this
    // player from here.
    if (player)
        player->setAudioOutputDeviceUniqueID(OTAudioOutputSelector::currentlySelectedDeviceUID());
    return player;
}

std::optional<double> takeLengthSeconds(const QString& path)
{
    // 96000 frames at a rate of 48000 give 2.0 seconds, without opening the file as media.
    if (const std::optional<ZNPcmTakeFile> pcm = ZNPcmTakeFile::read(path))
        return double(pcm->frames()) / pcm->sampleRate;
    const Expected<MediaAsset::Description> description = MediaAsset::describe(path);
    if (!description)
        return std::nullopt;
    return description->duration;
}

} // namespace zn
