/*
 * Reads script XML files for the importers and turns failures into errors a task can report.
 * openScriptRoot() reads and parses through readScriptXMLFile(), lets the caller's test judge the
 * root, and either returns that root or logs the problem and sets the task's last error. A
 * separate helper inserts imported scenes into the project's object context.
 */
#include "ScriptFormats/ZNScriptXMLFile.h"

#include "BackgroundTask/ZNTaskCommon.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/RegularFile.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNXMLImportTask.h"

#include <QDir>
#include <QUtf8StringView>

namespace zn {

// Only read and encoding failures land in readError. Malformed XML still returns a document, whose
// errorMessage() the caller has to check.
ZNScriptXMLFile readScriptXMLFile(const QString& path, ZNXMLBlanks blanks)
{
    ZNScriptXMLFile file;
    Expected<QByteArray> bytes = readRegularFile(path, kZNXMLImportMaximumBytes);
    if (!bytes) {
        file.readError = bytes.error();
        return file;
    }
    // The parser takes the bytes as they are once they are known to be UTF-8.
    if (!QUtf8StringView(*bytes).isValidUtf8()) {
        file.readError =
            ZNError(QStringLiteral("com.oltodigital.zarnel.file"), 1,
                    QStringLiteral("%1: the text is not UTF-8; save the file as UTF-8 and import it again.")
                        .arg(abbreviatedPath(path)));
        return file;
    }
    file.document = ZNXMLDocument::parse(*bytes, blanks);
    return file;
}

QString abbreviatedPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QLatin1String("/") && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

std::optional<ZNXMLElement> openScriptRoot(ZNTaskCommon& task, const QString& path, const ZNScriptRootTest& valid,
                                           const QString& invalidMessage, ZNXMLBlanks blanks)
{
    const ZNScriptXMLFile file = readScriptXMLFile(path, blanks);
    if (file.readError) {
        qCWarning(lcScriptFormats) << "Failed to read" << path << file.readError->message;
        task.setLastError(*file.readError);
        return std::nullopt;
    }
    ZNXMLElement root = file.document.root();
    QString reason = file.document.errorMessage();
    // The test also runs after a failed parse, so it must cope with whatever root that leaves. It
    // gets a place for its reason only when the parser gave none, which keeps the parser's message
    // from being overwritten; otherwise it receives null.
    if (!valid(root, reason.isEmpty() ? &reason : nullptr)) {
        QString message = invalidMessage.arg(abbreviatedPath(path));
        if (!reason.isEmpty())
            message += u' ' + reason;
        qCWarning(lcScriptFormats).noquote() << message;
        task.setLastError(ZNError(QStringLiteral("com.oltodigital.zarnel"), kZNInvalidScriptDocumentCode, message));
        return std::nullopt;
    }
    return root;
}

ZNScene* newImportedScene(ZNProject& project, const QString& name, double start)
{
    // The project must already belong to a context, as the pointer is used unchecked.
    ObjectContext* context = project.context();
    auto* scene = context->insert<ZNScene>();
    scene->setProject(&project);
    scene->setScriptText(name);
    scene->setStart(start);
    return scene;
}

} // namespace zn
