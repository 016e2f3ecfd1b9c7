/*
 * Finds the ReWire library on disk, checks its version, fills a table of function pointers from it
 * and forwards panel calls through that table. open() does all of this and publishes the table
 * only on success; close() empties it and lets the library go. An empty slot therefore means
 * ReWire is not open, and the forwarding calls then answer 200 without reaching the library. One
 * mutex covers the table, the library and the calls.
 */
#include "Playback/ReWire/ReWireSDK/RWPApi.h"

#include <QDir>

namespace zn {

namespace {

constexpr RWPResult kNotOpen = 200;

template <class F> bool resolveInto(RWPLibrary& library, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(library.resolve(name));
    return slot != nullptr;
}

bool resolveAll(RWPLibrary& library, RWPFunctions& f)
{
    // Every one is required, those the panel never calls too.
    bool all = true;
    // &= does not short-circuit, so each name is looked up even after a miss. On false the table
    // may be partly filled, and open() discards it.
    all &= resolveInto(library, "RWPOpenImp", f.open);
    all &= resolveInto(library, "RWPIsCloseOKImp", f.isCloseOK);
    all &= resolveInto(library, "RWPCloseImp", f.close);
    all &= resolveInto(library, "RWIsReWireMixerAppRunningImp", f.isReWireMixerAppRunning);
    all &= resolveInto(library, "RWPLoadDeviceImp", f.loadDevice);
    all &= resolveInto(library, "RWPUnloadDeviceImp", f.unloadDevice);
    all &= resolveInto(library, "RWPComConnectImp", f.comConnect);
    all &= resolveInto(library, "RWPComCheckConnectionImp", f.comCheckConnection);
    all &= resolveInto(library, "RWPComDisconnectImp", f.comDisconnect);
    all &= resolveInto(library, "RWPComDoesMessageFitImp", f.comDoesMessageFit);
    all &= resolveInto(library, "RWPComSendImp", f.comSend);
    all &= resolveInto(library, "RWPComReadImp", f.comRead);
    all &= resolveInto(library, "RWPComBytesAvailableImp", f.comBytesAvailable);
    all &= resolveInto(library, "RWPRegisterReWireDeviceImp", f.registerReWireDevice);
    all &= resolveInto(library, "RWPUnregisterReWireDeviceImp", f.unregisterReWireDevice);
    return all;
}

} // namespace

RWPApi::~RWPApi() = default;

int RWPApi::loadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_loadCount;
}

bool RWPApi::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

// Runs with m_mutex already held by open(), as does unloadLibrary(); the mutex is not recursive,
// so neither may lock it.
RWPResult RWPApi::loadLibrary()
{
    if (m_library) {
        ++m_loadCount;
        return kRWPSuccess;
    }
    QString found;
    // Names are the outer loop, so a debugging bundle in the last folder wins over ReWire.bundle
    // in the first. The first hit is final: if it cannot be opened or is too old, no other is
    // tried.
    for (const char* name : {"ReWire Debugging.bundle", "ReWire Testing.bundle", "ReWire.bundle"}) {
        for (const QString& folder : m_loader.supportFolders()) {
            const QString path =
                QDir(folder).filePath(QStringLiteral("Propellerhead Software/ReWire/%1").arg(QLatin1String(name)));
            if (m_loader.exists(path)) {
                found = path;
                break;
            }
        }
        if (!found.isEmpty())
            break;
    }
    if (found.isEmpty())
        return kRWPDLLNotFound;
    std::unique_ptr<RWPLibrary> library = m_loader.open(found);
    if (!library)
        return kRWPUnableToLoadDLL;
    // Major version 1 in a final release; anything else is released again at once.
    const std::uint32_t version = library->packedVersion();
    // 0x01800000 passes; 0x01600000 lacks the final-release bit and 0x02800000 has another major
    // version. Returning here destroys the local pointer and with it the library.
    if ((version >> 24) != 1 || !(version & 0x00800000u))
        return kRWPDLLTooOld;
    m_library = std::move(library);
    m_loadCount = 1;
    return kRWPSuccess;
}

void RWPApi::unloadLibrary()
{
    if (m_loadCount > 0 && --m_loadCount == 0)
        m_library.reset();
}

RWPResult RWPApi::open()
{
    std::lock_guard lock(m_mutex);
    if (m_open)
        return kRWPReWireAlreadyOpen;
    if (const RWPResult loaded = loadLibrary(); loaded != kRWPSuccess)
        return loaded;
    RWPFunctions functions;
    // A library that lacks one of the functions counts as too old, and its own open is not called.
    const RWPResult result = resolveAll(*m_library, functions) ? functions.open(1000000) : kRWPDLLTooOld;
    if (result != kRWPSuccess) {
        m_functions = {};
        unloadLibrary();
        return result;
    }
    m_functions = functions;
    m_open = true;
    return result;
}

RWPResult RWPApi::close()
{
    std::lock_guard lock(m_mutex);
    if (!m_functions.close)
        return kNotOpen;
    const RWPResult result = m_functions.close();
    // The pointers lead into the library, so the table is emptied before the library is released.
    // On any other result everything stays in place and close() can be called again.
    if (result == kRWPSuccess) {
        m_functions = {};
        m_open = false;
        unloadLibrary();
    }
    return result;
}

// The lock is held through the whole library call, so close() cannot empty the table midway; a
// library function that called back into this object on the same thread would deadlock. The macro
// returns from whatever function encloses it.
#define ZN_RWP_CALL(function, ...)                                                                                     \
    std::lock_guard lock(m_mutex);                                                                                     \
    if (!m_functions.function)                                                                                         \
        return kNotOpen;                                                                                               \
    return m_functions.function(__VA_ARGS__)

RWPResult RWPApi::isCloseOK(bool* ok)
{
    char answer = 0;
    // The lambda takes the macro's return, which leaves room to convert the answer afterwards.
    // When ReWire is not open the answer is still 0 and *ok becomes false.
    const RWPResult result = [&] { ZN_RWP_CALL(isCloseOK, &answer); }();
    *ok = answer != 0;
    return result;
}

RWPResult RWPApi::isReWireMixerAppRunning(bool* running)
{
    char answer = 0;
    const RWPResult result = [&] { ZN_RWP_CALL(isReWireMixerAppRunning, &answer); }();
    *running = answer != 0;
    return result;
}

RWPResult RWPApi::loadDevice(const QString& name)
{
    // A named local keeps the bytes alive until the library call has returned.
    const QByteArray utf8 = name.toUtf8();
    ZN_RWP_CALL(loadDevice, utf8.constData());
}

RWPResult RWPApi::unloadDevice(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    ZN_RWP_CALL(unloadDevice, utf8.constData());
}

RWPResult RWPApi::comConnect(const QString& signature, RWPPortHandle* port)
{
    const QByteArray utf8 = signature.toUtf8();
    ZN_RWP_CALL(comConnect, utf8.constData(), port);
}

RWPResult RWPApi::comDisconnect(RWPPortHandle port)
{
    ZN_RWP_CALL(comDisconnect, port);
}

RWPResult RWPApi::comSend(RWPPortHandle port, std::uint16_t channel, std::uint32_t size, const std::uint8_t* data)
{
    ZN_RWP_CALL(comSend, port, channel, size, data);
}

RWPResult RWPApi::comRead(RWPPortHandle port, std::uint16_t channel, std::uint32_t capacity, std::uint8_t* data,
                          std::uint32_t* size)
{
    // When ReWire is not open this returns with data and size untouched, so the caller must check
    // the result before using them.
    ZN_RWP_CALL(comRead, port, channel, capacity, data, size);
}

RWPResult RWPApi::comBytesAvailable(RWPPortHandle port, std::uint16_t channel, std::uint32_t* bytes)
{
    ZN_RWP_CALL(comBytesAvailable, port, channel, bytes);
}

#undef ZN_RWP_CALL

} // namespace zn
