#pragma once

#include "DialogueRecording/AAFExport/ZNAAFCompositionPlan.h"
#include "Platform/ZNError.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>

namespace zn {

// Writes a planned composition as an AAF file: the composition mob "Main composition" with a
// timeline slot per track, a master mob per take over a file source mob whose WAVE essence is
// inside the file or in a WAVE file of its own named by a network locator. The file is written
// under a temporary name beside the target and renamed over it once complete.
class ZNAAFCompositionWriter {
public:
    struct Identification {
        QString companyName = QStringLiteral("Zarnel");
        QString productName;
    };
    struct Options {
        ZNAAFEditRate editRate;
        bool embedAudioFiles = true;
        // Linked essence goes there under the take's output file name; the locator holds the bare name.
        QString mediaFolder;
        Identification identification;
        // Injectable for repeatable files.
        std::function<QUuid()> makeUuid = [] { return QUuid::createUuid(); };
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // The take files named by the plan's master mobs must be WAVE files of integer samples.
    static bool write(const QString& path, const ZNAAFCompositionPlan& plan, const Options& options, ZNError* error);
};

} // namespace zn
