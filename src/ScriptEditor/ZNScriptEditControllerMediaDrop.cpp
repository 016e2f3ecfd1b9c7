// A media file dropped on the timeline becomes the project's media in use.

#include "Document/Document.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

namespace zn {

namespace {

// URLs that are not local files are skipped, so a web link dragged along with one file does not
// count as a second file.
QStringList droppedFiles(const QMimeData& drag)
{
    QStringList paths;
    for (const QUrl& url : drag.urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace

bool ZNScriptEditController::isMediaFile(const QString& path)
{
    // By content first: a movie with an unusual extension is still a movie.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    for (const char* kind : {"video/", "audio/"})
        if (type.name().startsWith(QLatin1String(kind)))
            return true;
    // A type whose own name lies outside video and audio still counts when it descends from such a
    // type.
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String("video/")) || parent.startsWith(QLatin1String("audio/")))
            return true;
    // The last resort when the content gave no media type. Only the part after the final dot
    // counts, in lower case, so "Take.1.MP4" matches as mp4.
    static const QStringList extensions = {"m4v", "m4a", "mp4", "aiff"};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

// Accepts a drag only when it holds exactly one local file and that file passes isMediaFile.
bool ZNScriptEditController::draggingInfoContainsMediaFilenames(const QMimeData& drag)
{
    if (!drag.hasUrls())
        return false;
    const QStringList paths = droppedFiles(drag);
    if (paths.size() > 1) {
        qCDebug(lcScriptEditor, "Not support dnd of multiple files");
        return false;
    }
    return !paths.isEmpty() && isMediaFile(paths.front());
}

// Gives the path of a single dropped file and nothing for none, several or a folder. Unlike the
// check above, it does not ask whether the file is media.
std::optional<QString> ZNScriptEditController::fileFromDragIfContainsOnlyOneFile(const QMimeData& drag)
{
    const QStringList paths = droppedFiles(drag);
    if (paths.size() > 1) {
        qCDebug(lcScriptEditor, "Not support dnd of multiple files");
        return std::nullopt;
    }
    if (paths.isEmpty() || QFileInfo(paths.front()).isDir())
        return std::nullopt;
    return paths.front();
}

// A file the project already lists becomes the one in use; an unlisted one is handed to the import
// sheet and changes nothing here.
void ZNScriptEditController::requestImportMediaFileFrom(const QString& path)
{
    qCDebug(lcScriptEditor) << "Import Media from" << path;
    ZNProject* p = project();
    if (path.isEmpty() || !p)
        return;
    // The search compares originalPath with the tilde form, so both sides must be abbreviated
    // alike. The sheet still receives the full path.
    const QString stored = ZNMediaFile::abbreviatingWithTildeInPath(path);
    const std::vector<ZNMediaFile*> files = p->mediaFile();
    const auto known =
        std::find_if(files.begin(), files.end(), [&](const ZNMediaFile* f) { return f->originalPath() == stored; });
    if (known == files.end()) {
        if (m_showMediaImportSheet)
            m_showMediaImportSheet(path);
        else
            qCWarning(lcScriptEditor, "No media import to open for the dropped file");
        return;
    }
    // Dropping the file already in use ends here, which spares the observers a reload.
    if ((*known)->inUse().value_or(false))
        return;
    // One pass sets the flag on the chosen file and clears it on the others, leaving a single file
    // in use.
    for (ZNMediaFile* f : files)
        f->setInUse(f == *known);
    // Posted after the flags are set, so that observers reading them find the new choice.
    post(kZNDocumentMediaAssetDidChangeNotification);
    post(kZNVideoOverlayShouldForceReloadNotification);
}

} // namespace zn
