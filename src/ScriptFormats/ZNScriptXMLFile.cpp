#include "ScriptFormats/ZNScriptXMLFile.h"

#include "BackgroundTask/ZNTaskCommon.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/RegularFile.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNXMLImportTask.h"

#include <QDir>
#include <QFileInfo>
#include <QUtf8StringView>

namespace zn {

ZNScriptXMLFile readScriptXMLFile(const QString& path, ZNXMLBlanks blanks)
{
    ZNScriptXMLFile file;
    const QFileInfo info(path);
    if (info.isFile() && info.size() > kZNXMLImportMaximumBytes)
        return file;
    Expected<QByteArray> bytes = readRegularFile(path, kZNXMLImportMaximumBytes);
    if (!bytes) {
        file.readError = bytes.error();
        return file;
    }
    // The parser takes the bytes as they are once they are known to be UTF-8.
    if (!QUtf8StringView(*bytes).isValidUtf8())
        return file;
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

std::optional<ZNXMLElement> openScriptRoot(ZNTaskCommon& task, const QString& path,
                                           const std::function<bool(const ZNXMLElement&)>& valid,
                                           const QString& invalidMessage, ZNXMLBlanks blanks)
{
    const ZNScriptXMLFile file = readScriptXMLFile(path, blanks);
    if (file.readError) {
        qCWarning(lcScriptFormats) << "Failed to read" << path << file.readError->message;
        task.setLastError(*file.readError);
        return std::nullopt;
    }
    ZNXMLElement root = file.document.root();
    if (!valid(root)) {
        task.setLastError(ZNError(QStringLiteral("com.oltodigital.zarnel"), kZNInvalidScriptDocumentCode,
                                  invalidMessage.arg(abbreviatedPath(path))));
        return std::nullopt;
    }
    return root;
}

ZNScene* newImportedScene(ZNProject& project, const QString& name, double start)
{
    ObjectContext* context = project.context();
    auto* scene = context->insert<ZNScene>();
    scene->setProject(&project);
    scene->setScriptText(name);
    scene->setStart(start);
    return scene;
}

} // namespace zn
