#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "Platform/Expected.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

class MediaAsset;

// The detection assistant's audio: the first audio track of a media file decoded once into
// memory, and the speech blocks found in it.
class ZNAssistantAudioLoader {
public:
    // Main thread. Opens the file, loads its duration and tracks, refuses what cannot be played
    // ("Failed to load media from %1", "Your system cannot play %1. You may use different
    // codec.", "Failed to load media metadata", "Failed to load audio track", with the path
    // shortened by "~") and decodes the first audio track as 16 kHz s16le mono on a worker.
    // progress, message and done (once) on the main thread. Answers what stops the extraction
    // (main thread; done does not run after it).
    static std::function<void()> extractDetectionAudio(const QString& path, std::function<void(double)> progress,
                                                       std::function<void(Expected<QByteArray>)> done,
                                                       std::function<void(const QString&)> message);
    // Main thread. Opens the file and loads its duration and tracks; refuses a file that cannot
    // be opened, read or played with the message to show. done (once) on the main thread.
    static void loadMediaAsset(const QString& path, std::function<void(Expected<std::shared_ptr<MediaAsset>>)> done,
                               std::function<void(const QString&)> message);
    // Any thread: the voice-activity blocks of 16 kHz 16-bit samples, each with the samples as
    // its fullData.
    static std::vector<ZNWaveFormAudioBlockDescription> detectSpeechBlocks(const QByteArray& samples,
                                                                           double mergeThreshold, double minimumLength);
};

} // namespace zn
