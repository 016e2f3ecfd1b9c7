#pragma once

#include "Platform/ObjectGraph/ObjectId.h"
#include "Platform/ZNError.h"

#include <QString>

#include <memory>

class QTemporaryDir;

namespace zn {

// Audio a preview run fetched for a line, in a folder of the run's own until it is moved.
struct ZNTTSGeneratedAudioFile {
    ObjectId spokenLine;
    QString spokenLineUUID;
    QString tempFilepath;
    std::shared_ptr<QTemporaryDir> folder; // keeps the file's folder while the file is wanted

    // Replaces what is at the destination; the temporary file goes once it is copied.
    bool moveAudioFileTo(const QString& destination, ZNError* error) const;
};

} // namespace zn
