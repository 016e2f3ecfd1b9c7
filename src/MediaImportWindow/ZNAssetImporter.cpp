/*
 * Asks for properties of an asset or a track off the main thread and turns the outcome into one
 * handler call per finished key. Both entry points end in the same helper, which looks up each
 * key's status and posts the result to the main queue.
 */
#include "MediaImportWindow/ZNAssetImporter.h"

#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"

#include <QThreadPool>

namespace zn {

namespace {

// Runs on the loader's thread: one main-queue call per finished key.
template <typename Object, typename Handler, typename Status>
void reportKeys(const QStringList& keys, const Object& object, const Handler& handler, Status statusOf)
{
    for (const QString& key : keys) {
        ZNError error;
        const MediaKeyStatus status = statusOf(key, &error);
        if (status == MediaKeyStatus::Loaded || status == MediaKeyStatus::Failed ||
            status == MediaKeyStatus::Cancelled) {
            // Failed and cancelled keys both report success as false; the error passed along is
            // whatever the status lookup filled in.
            const bool success = status == MediaKeyStatus::Loaded;
            // The call runs after this loop has moved on, so it captures copies of the key and
            // error.
            mainQueue().post([handler, object, success, key, error] { handler(object, success, key, error); });
        }
    }
}

} // namespace

void ZNAssetImporter::startLoadValueForKeys(const QStringList& keys, const std::shared_ptr<MediaAsset>& asset,
                                            AssetHandler completionHanlder)
{
    // The callback holds the asset, which keeps it alive until its keys have been looked up.
    asset->loadValuesAsynchronously(keys, [keys, asset, handler = std::move(completionHanlder)] {
        reportKeys(keys, asset, handler,
                   [&asset](const QString& key, ZNError* error) { return asset->statusOfValueForKey(key, error); });
    });
}

void ZNAssetImporter::startLoadValueForKeysFromAssetTrack(const QStringList& keys,
                                                          const std::shared_ptr<const MediaAssetTrack>& track,
                                                          TrackHandler completionHanlder)
{
    // A track's properties were read with its asset; the answer still comes later, like an asset's.
    QThreadPool::globalInstance()->start([keys, track, handler = std::move(completionHanlder)] {
        reportKeys(keys, track, handler, &MediaAssetTrack::statusOfValueForKey);
    });
}

} // namespace zn
