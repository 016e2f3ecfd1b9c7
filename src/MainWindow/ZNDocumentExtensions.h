#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace zn {

class ZNShellDocument;

// A part of a project document or of the application that a subsystem above the shell provides
// (the transport, the script edit controller, the video windows, the preferences window...).
// The shell never links those subsystems: the application registers a maker for each at
// start-up, and the shell asks for them by key.
class ZNDocumentExtension {
public:
    virtual ~ZNDocumentExtension();
};

// A part whose work under way reading the project again from its file would cut short (a take
// being recorded): the reload, and the question that may lead to one, wait while it says so.
class ZNReloadHold {
public:
    virtual ~ZNReloadHold() = default;
    virtual bool holdsReload() const = 0;
};

// A part whose windows the user has open (the Record window): the project read again from its file
// comes back with them as they were. What it gives before the old document goes is handed to the
// same part of the new document once its window shows the project.
class ZNReloadCarried {
public:
    virtual ~ZNReloadCarried() = default;
    // Nothing (an invalid value) when there is nothing to bring back.
    virtual QVariant stateForReload() const = 0;
    virtual void restoreAfterReload(const QVariant& state) = 0;
};

inline constexpr const char* kZNTransportExtension = "transport";
inline constexpr const char* kZNScriptEditingExtension = "scriptEditing";
inline constexpr const char* kZNScriptFormatsExtension = "scriptFormats";
inline constexpr const char* kZNMediaExportsExtension = "mediaExports";
inline constexpr const char* kZNScriptEditorWindowsExtension = "scriptEditorWindows";
inline constexpr const char* kZNTabularImportExtension = "tabularImport";

// Per project document: made on first use, so that one extension's maker may ask its document for
// another; destroyed in reverse order of making when the document closes.
namespace ZNDocumentExtensions {
using Maker = std::function<std::unique_ptr<ZNDocumentExtension>(ZNShellDocument&)>;
void registerMaker(const QString& key, Maker maker); // replaces the key's maker
void unregisterMaker(const QString& key);
bool hasMaker(const QString& key);
QStringList keys(); // with a maker, sorted
std::unique_ptr<ZNDocumentExtension> make(const QString& key, ZNShellDocument& document);
} // namespace ZNDocumentExtensions

// Application-wide: made on first get, kept until the application ends (or the maker is
// unregistered).
namespace ZNAppExtensions {
using Maker = std::function<std::unique_ptr<ZNDocumentExtension>()>;
void registerMaker(const QString& key, Maker maker); // replaces the key's maker and its extension
void unregisterMaker(const QString& key); // destroys the extension made by it
ZNDocumentExtension* get(const QString& key); // null when no maker is registered
void destroyAll(); // before the application object goes; makers stay
QStringList keys(); // with a maker, sorted
template <class T> T* get(const QString& key)
{
    return dynamic_cast<T*>(get(key));
}
} // namespace ZNAppExtensions

// Registers a per-document maker for its lifetime (tests, and the application's main).
class ScopedDocumentExtensionMaker {
public:
    ScopedDocumentExtensionMaker(QString key, ZNDocumentExtensions::Maker maker);
    ~ScopedDocumentExtensionMaker();
    ScopedDocumentExtensionMaker(const ScopedDocumentExtensionMaker&) = delete;
    ScopedDocumentExtensionMaker& operator=(const ScopedDocumentExtensionMaker&) = delete;

private:
    QString m_key;
};

} // namespace zn
