#pragma once

#include "Platform/ZNError.h"
#include "ScriptFormats/ZNXMLElement.h"

#include <QString>

#include <functional>
#include <optional>

namespace zn {

class ZNProject;
class ZNScene;
class ZNTaskCommon;

inline constexpr int kZNInvalidScriptDocumentCode = 60002;

// A script file read as UTF-8 XML, at most 64 MiB. A file that cannot be read, is larger or is not
// UTF-8 gives a reading error; one that is not well formed an invalid document (no tree) that says
// why.
struct ZNScriptXMLFile {
    ZNXMLDocument document;
    std::optional<ZNError> readError;
};
ZNScriptXMLFile readScriptXMLFile(const QString& path, ZNXMLBlanks blanks = ZNXMLBlanks::Kept);

// The path for messages, the home folder as "~".
QString abbreviatedPath(const QString& path);

// The root of a script file for an import task, or none with the task's last error set: the
// reading error, or code 60002 with invalidMessage (its "%1" the path) when valid refuses it,
// followed by the parser's reason or the one valid gives, so that the user can mend the file.
using ZNScriptRootTest = std::function<bool(const ZNXMLElement& root, QString* reason)>;
std::optional<ZNXMLElement> openScriptRoot(ZNTaskCommon& task, const QString& path, const ZNScriptRootTest& valid,
                                           const QString& invalidMessage, ZNXMLBlanks blanks = ZNXMLBlanks::Kept);

// A new scene of the project, named and placed.
ZNScene* newImportedScene(ZNProject& project, const QString& name, double start);

} // namespace zn
