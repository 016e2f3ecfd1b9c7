#pragma once

#include "Platform/ZNError.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace zn {

class MediaAsset;
struct MediaAssetTrack;

// Loads properties of an asset or a track in the background and reports each finished key on
// the main thread, once per key, in the order the keys were given. Keys still loading (or never
// asked for) get no call. Holds no state.
class ZNAssetImporter {
public:
    using AssetHandler = std::function<void(const std::shared_ptr<MediaAsset>& asset, bool success, const QString& key,
                                            const ZNError& error)>;
    using TrackHandler = std::function<void(const std::shared_ptr<const MediaAssetTrack>& track, bool success,
                                            const QString& key, const ZNError& error)>;

    void startLoadValueForKeys(const QStringList& keys, const std::shared_ptr<MediaAsset>& asset,
                               AssetHandler completionHanlder);
    void startLoadValueForKeysFromAssetTrack(const QStringList& keys,
                                             const std::shared_ptr<const MediaAssetTrack>& track,
                                             TrackHandler completionHanlder);
};

} // namespace zn
