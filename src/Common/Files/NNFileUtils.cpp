/*
 * Lists and searches folder trees, sorts files by type, creates folders under the user's
 * application-support folder and runs repeated callbacks. The recursive listing and the search by
 * name both go through FolderWalk, so they meet files in the same way and differ only in when
 * their visitor stops the walk. File types are found in two independent ways: the conformance
 * tests ask Qt's MIME database about an existing file, while the findMimeType functions compare
 * the path's extension with small tables and never look at the disk. The two can therefore
 * disagree about one path.
 */
#include "Common/Files/NNFileUtils.h"

#include "Common/Utilities/MD5.h"
#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

namespace zn {

namespace {

// Leaving out "." and ".." matters to FolderWalk: ".." resolves to a folder not yet entered and
// would lead the walk out of its root.
constexpr QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QStringList entriesOf(const QString& folder)
{
    QStringList result;
    const QDir dir(folder);
    // filePath puts the folder in front exactly as the caller wrote it, so a relative folder gives
    // relative results. Unsorted means that callers must not rely on alphabetical order.
    for (const QString& name : dir.entryList(kAllEntries, QDir::Unsorted))
        result.append(dir.filePath(name));
    return result;
}

// Walks each real folder once: a link back to a folder already entered is not followed again.
class FolderWalk {
public:
    // Calls visit for every non-folder item in walk order; stops when visit answers true.
    bool walk(const QString& folder, const std::function<bool(const QString&)>& visit)
    {
        // Resolving links gives a folder one key however it is reached: if a/loop links to a, both
        // resolve to the same path and the second visit ends here. A folder that does not exist
        // resolves to an empty string and also ends here.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || m_entered.contains(canonical))
            return false;
        m_entered.insert(canonical);
        // Lists the folder by the path it was reached through, not the canonical one, so results
        // keep the caller's spelling and any link names.
        for (const QString& entry : entriesOf(folder)) {
            // isDir follows links, so a link to a folder is entered like a folder, while a link to
            // a file goes to visit.
            if (QFileInfo(entry).isDir()) {
                // Only a stop asked for by visit is passed up. A folder that was exhausted or
                // already entered answers false, and the walk goes on with its siblings.
                if (walk(entry, visit))
                    return true;
            } else if (visit(entry)) {
                return true;
            }
        }
        return false;
    }

private:
    // Canonical paths entered so far. They are never cleared, so each search needs a new
    // FolderWalk; a second walk of the same root on one object would find nothing.
    QSet<QString> m_entered;
};

// Only the part after the last dot counts: "a.tar.GZ" gives "gz". A name without a dot gives an
// empty string, which matches no table row.
QString lowerExtension(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

struct MimeRow {
    const char* extension;
    const char* mimeType;
};

// Row extensions must be lower case and without the dot, because only the path's side is
// lower-cased before the comparison. The first matching row wins.
std::optional<QString> lookUp(const QString& path, std::initializer_list<MimeRow> rows)
{
    const QString extension = lowerExtension(path);
    for (const MimeRow& row : rows)
        if (extension == QLatin1String(row.extension))
            return QString::fromLatin1(row.mimeType);
    return std::nullopt;
}

// What a uniform type identifier asks of a file: a MIME family ("video/"), or one MIME type
// that the file's type must be or inherit from.
struct TypeRule {
    const char* identifier;
    const char* family;
    const char* mimeType;
};

// Each row sets exactly one of family and mimeType. isUTIConformsTo tests family first and reads
// mimeType only when family is null, so a row with neither would have nothing to match.
constexpr TypeRule kTypeRules[] = {
    {"public.movie", "video/", nullptr},
    {"public.video", "video/", nullptr},
    {"public.audiovisual-content", "video/", nullptr},
    {"public.audio", "audio/", nullptr},
    {"public.image", "image/", nullptr},
    {"public.text", "text/", nullptr},
    {"public.plain-text", nullptr, "text/plain"},
    {"public.utf8-plain-text", nullptr, "text/plain"},
    {"public.mpeg-4", nullptr, "video/mp4"},
    {"public.mpeg-4-audio", nullptr, "audio/mp4"},
    {"com.apple.quicktime-movie", nullptr, "video/quicktime"},
    {"public.mp3", nullptr, "audio/mpeg"},
    {"com.microsoft.waveform-audio", nullptr, "audio/x-wav"},
    {"public.aiff-audio", nullptr, "audio/x-aiff"},
    {"public.jpeg", nullptr, "image/jpeg"},
    {"public.png", nullptr, "image/png"},
    {"public.tiff", nullptr, "image/tiff"},
    {"com.adobe.pdf", nullptr, "application/pdf"},
    {"public.zip-archive", nullptr, "application/zip"},
    {"public.comma-separated-values-text", nullptr, "text/csv"},
    {"public.tab-separated-values-text", nullptr, "text/tab-separated-values"},
    {"public.json", nullptr, "application/json"},
    {"public.xml", nullptr, "application/xml"},
    {"public.html", nullptr, "text/html"},
    {"public.rtf", nullptr, "text/rtf"},
    {"com.microsoft.word.doc", nullptr, "application/msword"},
    {"org.openxmlformats.wordprocessingml.document", nullptr,
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"com.microsoft.excel.xls", nullptr, "application/vnd.ms-excel"},
    {"org.openxmlformats.spreadsheetml.sheet", nullptr,
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
};

// Gathers the names a file's type may be matched by. Including the ancestors lets a type that
// inherits from text/plain pass as "public.text" even when its own name starts differently.
QStringList typeAndAncestors(const QMimeType& type)
{
    QStringList names{type.name()};
    names += type.aliases();
    names += type.allAncestors();
    return names;
}

} // namespace

QString NNFileUtils::applicationBundleName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Zarnel") : name;
}

// Error codes tell the failures apart: 0 for no data location, 1 for a refused name, 2 for a
// folder that could not be made. With an AppDataLocation of /data/Org/App and the name "Fonts",
// base is /data/Org and the result /data/Org/Fonts.
Expected<QString> NNFileUtils::findPathToApplicationSupportDirectory(const QString& folderName)
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (appData.isEmpty())
        return unexpected(ZNError(QString::fromLatin1(kNNFileUtilsErrorDomain), 0,
                                  QStringLiteral("NSSearchPathForDirectoriesInDomains returned nothing.")));
    // The name is cleaned before the test, so "a/../b" becomes "b" and passes, while "a/../../b"
    // becomes "../b" and is refused. Comparing whole components keeps a name such as "..b" usable.
    if (folderName.isEmpty() || QDir::isAbsolutePath(folderName) ||
        QDir::cleanPath(folderName).split(u'/').contains(QStringLiteral("..")))
        return unexpected(ZNError(
            QString::fromLatin1(kNNFileUtilsErrorDomain), 1,
            QStringLiteral("\"%1\" is not a folder name inside the application-support folder.").arg(folderName)));
    // AppDataLocation is <data home>/<organisation>/<application>; the user's application-support
    // folder is the one above it, where each application keeps a folder of its own name.
    // Worked out on the text: QDir::cdUp() fails while the folder above does not exist yet.
    const QString base = QFileInfo(QDir::cleanPath(appData)).path();
    const QString path = QDir::cleanPath(QDir(base).filePath(folderName));
    // mkpath also succeeds when the folder is already there, so repeated calls return the same
    // path.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        return unexpected(ZNError(QString::fromLatin1(kNNFileUtilsErrorDomain), 2,
                                  QStringLiteral("The folder %1 could not be created.").arg(path)));
    return path;
}

QStringList NNFileUtils::findAllFilesUnder(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (info.isDir())
        return entriesOf(path);
    return info.exists() ? QStringList{path} : QStringList{};
}

QStringList NNFileUtils::findAllFilesRecursively(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isDir())
        return info.exists() ? QStringList{path} : QStringList{};
    QStringList result;
    // The visitor always answers false, so the walk runs to its end.
    FolderWalk().walk(path, [&](const QString& item) {
        result.append(item);
        return false;
    });
    return result;
}

// Each path gets its own walk, so overlapping paths give duplicates: for "a" and "a/b", the files
// below a/b are listed twice.
QStringList NNFileUtils::findAllFilesRecursivelyFromArray(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result += findAllFilesRecursively(path);
    return result;
}

std::optional<QString> NNFileUtils::findPathForFileRecursively(const QString& fileName, const QString& root)
{
    if (fileName.isEmpty() || root.isEmpty())
        return std::nullopt;
    const QFileInfo rootInfo(root);
    // A root that is a file, or does not exist, is replaced by the folder part of its path:
    // /p/list.txt searches /p.
    const QString folder = rootInfo.isDir() ? root : rootInfo.absolutePath();
    std::optional<QString> found;
    FolderWalk().walk(folder, [&](const QString& item) {
        // The comparison is case-sensitive and covers the last component only.
        if (QFileInfo(item).fileName() != fileName)
            return false;
        found = item;
        return true;
    });
    return found;
}

// The folder part of path is ignored: /old/a.wav with root /new looks for "a.wav" anywhere below
// /new. A path ending in a slash has no last component and finds nothing.
std::optional<QString> NNFileUtils::findPathForFileWithAnotherRootDirectory(const QString& path, const QString& root)
{
    return findPathForFileRecursively(QFileInfo(path).fileName(), root);
}

bool NNFileUtils::isUTIConformsTo(const QString& path, const QString& typeIdentifier)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    if (typeIdentifier == u"public.item")
        return true;
    if (typeIdentifier == u"public.folder" || typeIdentifier == u"public.directory")
        return info.isDir();
    // Past this point only non-folders remain, so the general data types below can answer true
    // without a MIME lookup.
    if (info.isDir())
        return false;
    if (typeIdentifier == u"public.data" || typeIdentifier == u"public.content")
        return true;
    const QMimeDatabase db;
    const QStringList names = typeAndAncestors(db.mimeTypeForFile(info));
    for (const TypeRule& rule : kTypeRules) {
        if (typeIdentifier != QLatin1String(rule.identifier))
            continue;
        if (rule.family) {
            const QLatin1String family(rule.family);
            return std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.startsWith(family); });
        }
        const QMimeType wanted = db.mimeTypeForName(QString::fromLatin1(rule.mimeType));
        // The table's spelling is kept even if the database does not know it; otherwise the
        // database's main name and aliases are added, so the match does not depend on which
        // spelling it prefers.
        QStringList wantedNames{QString::fromLatin1(rule.mimeType)};
        if (wanted.isValid())
            wantedNames += wanted.aliases() + QStringList{wanted.name()};
        return std::any_of(names.begin(), names.end(), [&](const QString& n) { return wantedNames.contains(n); });
    }
    return false;
}

bool NNFileUtils::isAudioFile(const QString& path)
{
    return isUTIConformsTo(path, QStringLiteral("public.audio"));
}

bool NNFileUtils::isMovieFile(const QString& path)
{
    return isUTIConformsTo(path, QStringLiteral("public.movie"));
}

bool NNFileUtils::isImageFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    const QStringList names = typeAndAncestors(QMimeDatabase().mimeTypeForFile(info));
    // This list depends on the image plugins available at run time, so the same file may be
    // accepted on one installation and refused on another.
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& n) { return n.startsWith(u"image/") && readable.contains(n.toLatin1()); });
}

std::optional<QString> NNFileUtils::findMimeTypeForImageFile(const QString& path)
{
    return lookUp(path, {{"jpg", "image/jpeg"},
                         {"jpeg", "image/jpeg"},
                         {"png", "image/png"},
                         {"tif", "image/tiff"},
                         {"tiff", "image/tiff"}});
}

std::optional<QString> NNFileUtils::findMimeTypeForAudioFile(const QString& path)
{
    return lookUp(path, {{"mp4", "audio/mp4"},
                         {"m4a", "audio/mp4"},
                         {"mp3", "audio/mpeg"},
                         {"wav", "audio/vnd.wave"},
                         {"alac", "audio/mp4"}});
}

std::optional<QString> NNFileUtils::findMimeTypeForTextFile(const QString& path)
{
    return lookUp(path, {{"html", "text/html"},
                         {"htm", "text/html"},
                         {"xml", "text/xml"},
                         {"json", "application/json"},
                         {"txt", "text/plain"},
                         {"csv", "text/csv"},
                         {"xhtml", "application/xhtml+xml"}});
}

std::optional<QString> NNFileUtils::findMimeTypeForVideoFile(const QString& path)
{
    return lookUp(path, {{"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"mov", "video/quicktime"}});
}

QString NNFileUtils::findMimeTypeForBinaryFile(const QString& path)
{
    return lookUp(path, {{"zip", "application/zip"},
                         {"pdf", "application/pdf"},
                         {"gz", "application/gzip"},
                         {"ttf", "application/x-font-ttf"},
                         {"otf", "application/x-font-opentype"}})
        .value_or(QStringLiteral("application/octet-stream"));
}

// The order decides shared extensions: "mp4" is in both the audio and video tables, so it gives
// audio/mp4 here, while "m4v" gives video/mp4.
QString NNFileUtils::findMimeTypeForFile(const QString& path)
{
    for (auto family :
         {findMimeTypeForImageFile, findMimeTypeForAudioFile, findMimeTypeForTextFile, findMimeTypeForVideoFile})
        if (std::optional<QString> type = family(path))
            return *type;
    return findMimeTypeForBinaryFile(path);
}

QString NNGetMD5HashWithData(QByteArrayView data)
{
    return MD5HashString(data);
}

// Holds one global pool thread until the callback sets stop. Calls never overlap, and the callback
// runs at least once because stop is tested only between calls.
void dispatch_repeated(std::function<void(bool& stop)> callback, double intervalSeconds)
{
    const Clock::Duration interval = clockDuration(intervalSeconds);
    // With an interval of 0.1 s and a call at time 0, the planned times are 0.2, 0.3, 0.4 and so
    // on.
    const Clock::TimePoint first = appClock().now() + 2 * interval;
    QThreadPool::globalInstance()->start([callback = std::move(callback), interval, first] {
        Clock::TimePoint planned = first;
        bool stop = false;
        while (!stop) {
            appClock().sleepUntil(planned);
            callback(stop);
            // Planned times are not skipped after a slow callback: one that starts at 0.2 and ends
            // at 0.45 still has the calls planned for 0.3 and 0.4 ahead of it.
            planned += interval;
        }
    });
}

} // namespace zn
