/*
 * Turns a media file into speech blocks in steps the caller chains. An asset load waits for the
 * duration and track keys, then an extraction on a pool thread writes the first audio track as
 * 16-bit mono PCM at 16000 Hz, and a synchronous analysis finds the blocks in such samples. The
 * two asynchronous steps keep their state in a shared load object that their callbacks hold, and
 * they report through a done callback that takes either a value or an error.
 */
#include "VoiceRecognition/Assistant/ZNAssistantAudioLoader.h"

#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "MediaImportWindow/ZNAssetImporter.h"
#include "MediaImportWindow/ZNAudioTrackExtractor.h"
#include "MediaImportWindow/ZNMediaAsset.h"
#include "MediaImportWindow/ZNMediaTrack.h"
#include "Models/ZNMediaFile.h"
#include "Platform/FreedMemory.h"
#include "Platform/Media/MediaAsset.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace zn {

namespace {

// The texts are looked up under this one context, so a literal changed here no longer matches its
// translation and appears in its source wording.
QString loaderText(const char* text)
{
    return QCoreApplication::translate("ZNAutoDetectionImportWindowController", text);
}

// The code is 1 for each of these errors, so callers can tell them apart by message alone.
Unexpected<ZNError> failure(const QString& message)
{
    return unexpected(ZNError(QString::fromLatin1(kZNErrorDomain), 1, message));
}

// One load of the asset's keys: the item and its importer live until done has run.
struct AssetLoad {
    std::shared_ptr<ZNMediaAsset> asset;
    ZNAssetImporter importer;
    std::function<void(Expected<std::shared_ptr<MediaAsset>>)> done;
    // The importer reports key by key, so a callback can still arrive after a failure; this flag
    // keeps done to a single run.
    bool finished = false;

    void finish(Expected<std::shared_ptr<MediaAsset>> result)
    {
        if (finished)
            return;
        finished = true;
        done(std::move(result));
    }
};

// One extraction: the extractor lives until done has run.
struct AudioLoad {
    // Null until the asset has loaded and again once the extraction has ended; the cancel function
    // tests for both.
    std::shared_ptr<ZNAudioTrackExtractor> extractor;
    std::shared_ptr<ZNMediaTrack> track;
    std::function<void(double)> progress;
    std::function<void(Expected<QByteArray>)> done;
    bool cancelled = false; // main thread
    // From the file's open to the last sample: what the open builds and lets go of (the demuxer's
    // index) does not stay resident beside the hour of samples.
    std::optional<FreedMemoryGoesBackAtOnce> memoryBack{std::in_place};

    // Has no guard against a second call, unlike the asset load's finish, so each path must reach
    // it once.
    void finish(Expected<QByteArray> result)
    {
        memoryBack.reset();
        done(std::move(result));
    }
};

// Takes the first audio track and ignores further ones. With no audio track, done runs with an
// error before this returns.
void extractFirstAudioTrack(const std::shared_ptr<MediaAsset>& asset, const std::shared_ptr<AudioLoad>& load)
{
    const std::vector<MediaAssetTrackPtr> audio = asset->tracksWithMediaType(MediaType::Audio);
    if (audio.empty()) {
        load->finish(failure(loaderText("Failed to load audio track")));
        return;
    }
    load->track = std::make_shared<ZNMediaTrack>(audio.front());
    load->track->setTrackIndex(0);
    load->track->setAudioTrack(true);
    load->track->setName(QStringLiteral("Audio"));
    load->track->setAssetDuration(asset->duration());
    load->extractor = std::make_shared<ZNAudioTrackExtractor>();
    load->extractor->setTrack(audio.front());
    load->extractor->setAsset(asset);
    load->extractor->setExtractingTarget(load->track);
    // The load owns the extractor, so a strong capture here would form a cycle; the weak one also
    // drops progress that comes after the load is gone.
    load->extractor->setProgressReportBlock([weak = std::weak_ptr<AudioLoad>(load)](double fraction) {
        if (const auto alive = weak.lock())
            alive->progress(fraction);
    });
    // One second is 16000 samples of 2 bytes, or 32000 bytes. detectSpeechBlocks assumes the same
    // rate and depth, so change them together.
    AudioOutputSettings settings;
    settings.formatID = fourCharCode("lpcm");
    settings.bitDepth = 16;
    settings.isFloat = false;
    settings.numberOfChannels = 1;
    settings.sampleRate = 16000.0;
    // The task's copy of load keeps it alive, since the caller holds no more than a weak reference
    // through the cancel function.
    QThreadPool::globalInstance()->start([load, settings] {
        load->extractor->startWithCompletionHandler(
            [load](const std::shared_ptr<const MediaAssetTrack>&, bool success, const ZNError& error) {
                if (!success) {
                    qCWarning(lcVoiceRecognition).noquote() << error.message;
                    load->finish(failure(loaderText("Failed to load audio track")));
                } else {
                    // The samples are read out of the extractor, so this has to come before the
                    // reset below.
                    load->finish(load->extractor->waveformData());
                }
                load->extractor.reset(); // its handler holds this load
            },
            settings);
    });
}

// keepFileOpen: the file stays open for the asset's first reader.
void loadAsset(const QString& path, bool keepFileOpen, std::function<void(Expected<std::shared_ptr<MediaAsset>>)> done,
               std::function<void(const QString&)> message)
{
    const QString shownPath = ZNMediaFile::abbreviatingWithTildeInPath(path);
    // An empty path takes the same branch as a file that gives no asset: done runs with the error
    // before loadAsset returns.
    std::shared_ptr<MediaAsset> asset = path.isEmpty() ? nullptr : MediaAsset::assetWithPath(path);
    if (!asset) {
        done(failure(loaderText("Failed to load media from %1").arg(shownPath)));
        return;
    }
    asset->setKeepsFileOpen(keepFileOpen);
    auto load = std::make_shared<AssetLoad>();
    load->asset = std::make_shared<ZNMediaAsset>(asset);
    load->asset->setKeysToLoad({QStringLiteral("duration"), QStringLiteral("tracks")});
    load->done = std::move(done);
    load->importer.startLoadValueForKeys(
        load->asset->keysToLoad(), asset,
        [load, shownPath, message](const std::shared_ptr<MediaAsset>& loaded, bool success, const QString& key,
                                   const ZNError& error) {
            if (load->finished)
                return;
            if (!success) {
                qCWarning(lcVoiceRecognition).noquote() << "Failed to load" << key << error.message;
                load->finish(failure(loaderText("Failed to load media metadata")));
                return;
            }
            // Optional, and sent for each key that succeeds, so the receiver may get the same text
            // more than once.
            if (message)
                message(loaderText("Importing audio track data..."));
            load->asset->valueWithKeyLoaded(key);
            // Keys may finish in either order: if the duration comes first, this returns, and the
            // callback for the tracks goes on to the checks below.
            if (!load->asset->allValuesReady())
                return;
            // Checked before protection, so a file that fails both tests is reported as a codec
            // problem.
            if (!loaded->isPlayable())
                load->finish(
                    failure(loaderText("Your system cannot play %1. You may use different codec.").arg(shownPath)));
            else if (loaded->hasProtectedContent())
                load->finish(failure(
                    loaderText("The media at %1 is a DRM protected media. Zarnel cannot load it.").arg(shownPath)));
            else
                load->finish(loaded);
        });
}

} // namespace

void ZNAssistantAudioLoader::loadMediaAsset(const QString& path,
                                            std::function<void(Expected<std::shared_ptr<MediaAsset>>)> done,
                                            std::function<void(const QString&)> message)
{
    loadAsset(path, false, std::move(done), std::move(message));
}

// Needs callable progress and done; message may be empty. For a path that cannot be opened, done
// runs before the cancel function is returned.
std::function<void()> ZNAssistantAudioLoader::extractDetectionAudio(const QString& path,
                                                                    std::function<void(double)> progress,
                                                                    std::function<void(Expected<QByteArray>)> done,
                                                                    std::function<void(const QString&)> message)
{
    auto load = std::make_shared<AudioLoad>();
    load->progress = std::move(progress);
    load->done = std::move(done);
    // The extraction reads the file the asset's load opened: opening it twice would index it twice.
    loadAsset(
        path, true,
        [load](Expected<std::shared_ptr<MediaAsset>> asset) {
            // Tested before the result, so after a cancel during the asset load done never runs,
            // not even with an error.
            if (load->cancelled)
                return;
            if (!asset)
                load->finish(unexpected(asset.error()));
            else
                extractFirstAudioTrack(*asset, load);
        },
        std::move(message));
    // Holds the load weakly: keeping this function does not keep the samples in memory, and
    // calling it after the end does nothing.
    return [weak = std::weak_ptr<AudioLoad>(load)] {
        const std::shared_ptr<AudioLoad> alive = weak.lock();
        if (!alive)
            return;
        alive->cancelled = true;
        // Once the extraction has been set up, cancelling goes to the extractor, and its
        // completion handler still reports the outcome through done.
        if (alive->extractor)
            alive->extractor->setCancelled(true);
    };
}

// Runs on the calling thread until the analysis is finished. A failure also gives an empty list,
// so the log is what separates it from a recording without speech.
std::vector<ZNWaveFormAudioBlockDescription>
ZNAssistantAudioLoader::detectSpeechBlocks(const QByteArray& samples, double mergeThreshold, double minimumLength)
{
    std::unique_ptr<ZNWaveFormVADAnalyzer> analyzer = ZNWaveFormVADAnalyzer::analyzerWithData(samples);
    // The byte array carries no format of its own; samples of another rate or depth would be
    // misread.
    analyzer->setSamplingRate(16000);
    analyzer->setBitDepth(16);
    analyzer->setAudioBlockMergeThreshold(mergeThreshold);
    analyzer->setMinimumAudioBlockLength(minimumLength);
    Expected<ZNWaveFormAnalyzer::Blocks> blocks = analyzer->analyze();
    if (!blocks) {
        qCWarning(lcVoiceRecognition).noquote() << "Speech detection failed:" << blocks.error().message;
        return {};
    }
    std::vector<ZNWaveFormAudioBlockDescription> found = std::move(*blocks);
    for (ZNWaveFormAudioBlockDescription& block : found) {
        // Each block gets the whole recording and its format, not a slice cut to the block.
        block.fullData = samples;
        block.samplingRate = 16000;
        block.bitDepth = 16;
    }
    return found;
}

} // namespace zn
