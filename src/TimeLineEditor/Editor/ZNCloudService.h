#pragma once

#include "Models/ZNMedia.h"
#include "Models/ZNWaveForm.h"
#include "Platform/PartRegistry.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"

#include <QString>

#include <functional>
#include <memory>

namespace zn {

class Document;

// kZNCloudServiceLogInStatusDidChangeNotification (VideoOverlays/ZNVideoOverlayServices.h) is
// posted by the cloud client (object: its shared manager) when the user logs in or out.

// The waveform a cloud project streams; it is placed on the timeline by its start.
class ZNRemoteWaveFormData : public ZNWaveForm {
public:
    bool isRemoteData() const override { return true; }
    virtual QString uniqueKey() const = 0;
    virtual double startTime() const = 0;
    virtual double endTime() const = 0;
    virtual void setStartTime(double seconds) = 0;
};

// A copy of a cloud file into a local one, run by the cloud client.
class ZNRemoteMediaCopy {
public:
    virtual ~ZNRemoteMediaCopy() = default;
    // Stops the copy; nothing it reports afterwards is heeded.
    virtual void cancel() = 0;
};

// What a copy reports; either may come on any thread.
struct ZNRemoteMediaCopyHandlers {
    // Bytes written so far and in all (0 while unknown).
    std::function<void(qint64 written, qint64 total)> progress;
    // Once, at the end: an empty error when the whole file is written.
    std::function<void(const QString& error)> completion;
};

// A cloud project's media: its information (streaming address, waveform) is asked of the cloud
// client and may be missing until then.
class ZNRemoteMediaFile : public ZNMedia {
public:
    bool isRemoteMedia() const override { return true; }
    virtual bool isLoaded() const = 0;
    // None until loaded, or when the cloud has none.
    virtual ZNWaveForm* waveformData() const = 0;
    // Marks the media not loaded and asks the client again; the completion may come on any thread.
    virtual void loadInfoForDocument(Document& document, std::function<void(bool success)> completion) = 0;
    // Starts copying the streamed file (currentMediaFileURL) to path, which does not exist yet.
    virtual std::unique_ptr<ZNRemoteMediaCopy> copyMediaToFile(const QString& path,
                                                               ZNRemoteMediaCopyHandlers handlers) = 0;
};

// The cloud client, when the application has one: the timeline asks it for a cloud project's media.
// The cloud service provides its client as kZNCloudServiceManager; without one (as here) no
// project has cloud media.
class ZNCloudServiceManager {
public:
    virtual ~ZNCloudServiceManager() = default;

    // None while no cloud client is provided.
    static ZNCloudServiceManager* sharedManager();

    virtual bool isLoggedIn() const = 0;
    // The document's cloud media file, made on first use; none when the project is not in the cloud.
    virtual ZNRemoteMediaFile* remoteMediaFileForDocument(Document& document) = 0;
};

// Not owned: the provider withdraws it before it goes.
inline constexpr PartKey<ZNCloudServiceManager*> kZNCloudServiceManager{"cloudServiceManager"};

} // namespace zn
