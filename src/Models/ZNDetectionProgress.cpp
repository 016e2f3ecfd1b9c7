/*
 * Reads and writes the link from a saved pass to its media file.
 */
#include "Models/ZNDetectionProgress.h"

#include "Models/ZNMediaFile.h"

namespace zn {

ZNMediaFile* ZNDetectionProgress::progressMediaFile() const
{
    return get(ProgressMediaFile);
}

void ZNDetectionProgress::setProgressMediaFile(ZNMediaFile* file)
{
    set(ProgressMediaFile, file);
}

} // namespace zn
