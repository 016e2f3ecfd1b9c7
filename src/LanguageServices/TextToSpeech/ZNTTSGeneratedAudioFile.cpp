/*
 * Hands a temporary audio file over to its final path by clearing the destination, copying and
 * then deleting the source; a failed step is told through the error argument.
 */
#include "LanguageServices/TextToSpeech/ZNTTSGeneratedAudioFile.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

namespace zn {

bool ZNTTSGeneratedAudioFile::moveAudioFileTo(const QString& destination, ZNError* error) const
{
    // QFile::copy does not overwrite, so an existing file has to go first.
    if (QFile::exists(destination) && !QFile::remove(destination))
        return fail(error, ZNError(1, QObject::tr("Could not replace %1.").arg(destination)));
    QFile source(tempFilepath);
    if (!source.copy(destination))
        return fail(
            error,
            ZNError(2, QObject::tr("Could not copy the audio to %1: %2").arg(destination, source.errorString())));
    QFile::remove(tempFilepath);
    return true;
}

} // namespace zn
