#pragma once

#include "Platform/Expected.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zn {

inline constexpr const char* kNNFileUtilsErrorDomain = "NNFileUtils";

// Small functions on file paths. All are reentrant and may be called from any thread.
namespace NNFileUtils {

// The application's folder name inside the application-support folder ("Zarnel").
QString applicationBundleName();

// The folder of that name inside the user's application-support folder (the XDG data home of
// the organisation), created with its missing parents. The name may hold subfolders but must
// stay inside: absolute names and ".." are refused.
Expected<QString> findPathToApplicationSupportDirectory(const QString& folderName);

// The entries directly inside a folder (hidden ones and subfolders included) as full paths in
// listing order; the path itself for an existing non-folder; else empty.
QStringList findAllFilesUnder(const QString& path);
// Every non-folder item at any depth below a folder, depth first in listing order. A folder
// reached twice (through a link) is walked once, so link loops end.
QStringList findAllFilesRecursively(const QString& path);
QStringList findAllFilesRecursivelyFromArray(const QStringList& paths);

// The first non-folder item named exactly fileName below root (root's parent when root is not
// a folder), in the same walk order as findAllFilesRecursively.
std::optional<QString> findPathForFileRecursively(const QString& fileName, const QString& root);
// The same search for the last component of path.
std::optional<QString> findPathForFileWithAnotherRootDirectory(const QString& path, const QString& root);

// Whether the file's type conforms to a uniform type identifier such as "public.movie",
// "public.audio", "public.image", "public.text" or "public.mpeg-4". Unknown identifiers and
// missing files answer false.
bool isUTIConformsTo(const QString& path, const QString& typeIdentifier);
bool isAudioFile(const QString& path);
bool isMovieFile(const QString& path);
// Whether the file is of an image type that the image reader can decode.
bool isImageFile(const QString& path);

// MIME types by lower-cased path extension. The family lookups answer nothing for extensions
// outside their family; findMimeTypeForFile asks image, audio, text, video, then binary, which
// always answers ("application/octet-stream" at worst).
std::optional<QString> findMimeTypeForImageFile(const QString& path);
std::optional<QString> findMimeTypeForAudioFile(const QString& path);
std::optional<QString> findMimeTypeForTextFile(const QString& path);
std::optional<QString> findMimeTypeForVideoFile(const QString& path);
QString findMimeTypeForBinaryFile(const QString& path);
QString findMimeTypeForFile(const QString& path);

} // namespace NNFileUtils

// 32 lower-case hexadecimal digits.
QString NNGetMD5HashWithData(QByteArrayView data);

// Calls callback on a background thread until it sets its stop flag. The first call comes two
// intervals after this one and each later call one interval after the previous planned time, so
// the schedule does not drift with the callback's own duration.
void dispatch_repeated(std::function<void(bool& stop)> callback, double intervalSeconds);

} // namespace zn
