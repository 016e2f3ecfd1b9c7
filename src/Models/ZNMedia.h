#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace zn {

// What playback and the settings need of the media a project plays: a media file of the project
// or a cloud project's streamed media.
class ZNMedia {
public:
    virtual ~ZNMedia() = default;

    virtual bool isRemoteMedia() const = 0;
    virtual std::optional<QString> name() const = 0;
    virtual void setName(std::optional<QString> name) = 0;
    virtual std::optional<bool> inUse() const = 0;
    virtual void setInUse(std::optional<bool> inUse) = 0;
    // "N/A" while the frame rate is unknown.
    virtual QString framerateInfo() const = 0;
    // Where the media can be read now; nothing when it cannot be found.
    virtual std::optional<QUrl> currentMediaFileURL() const = 0;
    virtual std::optional<QDateTime> createdAt() const = 0;
    virtual void setCreatedAt(std::optional<QDateTime> date) = 0;
};

} // namespace zn
