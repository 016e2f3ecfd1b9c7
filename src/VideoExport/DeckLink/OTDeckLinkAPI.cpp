/*
 * Hands out the DeckLink call table: the object last given to setShared, or else a built-in one.
 * The first call to the built-in table tries once to load the library and logs the outcome; both
 * of its factories return null whatever that outcome was, and only IsDeckLinkAPIPresent reflects
 * it.
 */
#include "VideoExport/DeckLink/OTDeckLinkAPI.h"

#include "VideoExport/VideoExportLog.h"

#include <dlfcn.h>

#include <mutex>

namespace zn {

namespace {

// The installed library, loaded at run time by name.
class LoadedDeckLinkAPI final : public DeckLinkAPI {
public:
    IDeckLinkIterator* CreateDeckLinkIteratorInstance() override
    {
        load();
        return nullptr;
    }
    IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance() override
    {
        load();
        return nullptr;
    }
    bool IsDeckLinkAPIPresent() override
    {
        load();
        return m_library != nullptr;
    }

private:
    void load()
    {
        std::call_once(m_once, [this] {
            // The handle is kept open, since IsDeckLinkAPIPresent answers from it.
            m_library = dlopen("libDeckLinkAPI.so", RTLD_NOW | RTLD_LOCAL);
            if (m_library)
                qCWarning(lcVideoExport) << "The DeckLink library is installed, but this build has no driver for it.";
            else
                qCInfo(lcVideoExport) << "No DeckLink library installed.";
        });
    }

    std::once_flag m_once;
    void* m_library = nullptr;
};

DeckLinkAPI* g_api = nullptr;

} // namespace

DeckLinkAPI& DeckLinkAPI::shared()
{
    static LoadedDeckLinkAPI loaded;
    return g_api ? *g_api : loaded;
}

void DeckLinkAPI::setShared(DeckLinkAPI* api)
{
    // Only the pointer is stored, so the caller's object must outlive its use here.
    g_api = api;
}

} // namespace zn
