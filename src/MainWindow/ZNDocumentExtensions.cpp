/*
 * Keeps two tables of makers under string keys, one for parts of a document and one for parts of
 * the application. The document table holds makers only, so each make call runs the maker and
 * gives the result to the caller. The application table also keeps what its maker made, and get
 * returns that same object until it is destroyed. Neither table is locked, so calls must not
 * overlap across threads.
 */
#include "MainWindow/ZNDocumentExtensions.h"

#include <QHash>

#include <map>
#include <utility>

namespace zn {

ZNDocumentExtension::~ZNDocumentExtension() = default;

namespace {

QHash<QString, ZNDocumentExtensions::Maker>& documentMakers()
{
    // Built on first call, so a maker can be registered during static initialisation.
    static QHash<QString, ZNDocumentExtensions::Maker> makers;
    return makers;
}

// The extension stays null until the first get, and is null again after destroyAll.
struct AppExtension {
    ZNAppExtensions::Maker maker;
    std::unique_ptr<ZNDocumentExtension> extension;
};

std::map<QString, AppExtension>& appExtensions()
{
    static std::map<QString, AppExtension> extensions;
    return extensions;
}

} // namespace

namespace ZNDocumentExtensions {

void registerMaker(const QString& key, Maker maker)
{
    documentMakers().insert(key, std::move(maker));
}

void unregisterMaker(const QString& key)
{
    documentMakers().remove(key);
}

bool hasMaker(const QString& key)
{
    return documentMakers().contains(key);
}

QStringList keys()
{
    QStringList list = documentMakers().keys();
    list.sort();
    return list;
}

std::unique_ptr<ZNDocumentExtension> make(const QString& key, ZNShellDocument& document)
{
    // A copy: the maker may register or unregister others while it runs.
    Maker maker = documentMakers().value(key);
    return maker ? maker(document) : nullptr;
}

} // namespace ZNDocumentExtensions

namespace ZNAppExtensions {

void registerMaker(const QString& key, Maker maker)
{
    // emplace leaves an existing entry alone, so the old one must go first.
    unregisterMaker(key);
    appExtensions().emplace(key, AppExtension{std::move(maker), nullptr});
}

void unregisterMaker(const QString& key)
{
    auto it = appExtensions().find(key);
    if (it == appExtensions().end())
        return;
    // Moved out and erased first, so a destructor that calls get with this key finds no entry.
    std::unique_ptr<ZNDocumentExtension> extension = std::move(it->second.extension);
    appExtensions().erase(it);
    extension.reset();
}

ZNDocumentExtension* get(const QString& key)
{
    auto it = appExtensions().find(key);
    if (it == appExtensions().end())
        return nullptr;
    if (!it->second.extension && it->second.maker) {
        // Copied so that it outlives its entry if it unregisters its own key while running.
        Maker maker = it->second.maker;
        std::unique_ptr<ZNDocumentExtension> made = maker();
        // The maker may have asked for other extensions and so moved the table.
        it = appExtensions().find(key);
        if (it == appExtensions().end())
            return nullptr;
        // If the maker's own calls already stored an extension here, that one stays and this one
        // is destroyed.
        if (!it->second.extension)
            it->second.extension = std::move(made);
    }
    return it->second.extension.get();
}

QStringList keys()
{
    QStringList list;
    // The map is ordered by key, so no sort is needed.
    for (const auto& [key, entry] : appExtensions())
        list.append(key);
    return list;
}

void destroyAll()
{
    for (auto& [key, entry] : appExtensions()) {
        std::unique_ptr<ZNDocumentExtension> extension = std::move(entry.extension);
        extension.reset();
    }
}

} // namespace ZNAppExtensions

ScopedDocumentExtensionMaker::ScopedDocumentExtensionMaker(QString key, ZNDocumentExtensions::Maker maker)
    : m_key(std::move(key))
{
    ZNDocumentExtensions::registerMaker(m_key, std::move(maker));
}

ScopedDocumentExtensionMaker::~ScopedDocumentExtensionMaker()
{
    ZNDocumentExtensions::unregisterMaker(m_key);
}

} // namespace zn
