#pragma once

// The ReWire panel functions, resolved by name from the ReWire library through a loader. No
// ReWire library exists on this platform; the loader is what a port would supply, and tests give
// a fake one.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

namespace zn {

using RWPResult = int;
inline constexpr RWPResult kRWPSuccess = 1;
inline constexpr RWPResult kRWPUnableToLoadDLL = 9;
inline constexpr RWPResult kRWPDLLNotFound = 100;
inline constexpr RWPResult kRWPDLLTooOld = 101;
inline constexpr RWPResult kRWPReWireAlreadyOpen = 6;
inline constexpr RWPResult kRWPNoMoreMessages = 114;

using RWPPortHandle = void*;

// The fifteen functions of the library, each under the name the library exports.
struct RWPFunctions {
    RWPResult (*open)(std::uint32_t codeVersion) = nullptr; // "RWPOpenImp"
    RWPResult (*isCloseOK)(char* ok) = nullptr; // "RWPIsCloseOKImp"
    RWPResult (*close)() = nullptr; // "RWPCloseImp"
    RWPResult (*isReWireMixerAppRunning)(char* running) = nullptr; // "RWIsReWireMixerAppRunningImp"
    RWPResult (*loadDevice)(const char* deviceName) = nullptr; // "RWPLoadDeviceImp"
    RWPResult (*unloadDevice)(const char* deviceName) = nullptr; // "RWPUnloadDeviceImp"
    RWPResult (*comConnect)(const char* signature, RWPPortHandle* port) = nullptr; // "RWPComConnectImp"
    RWPResult (*comCheckConnection)(RWPPortHandle port) = nullptr; // "RWPComCheckConnectionImp"
    RWPResult (*comDisconnect)(RWPPortHandle port) = nullptr; // "RWPComDisconnectImp"
    RWPResult (*comDoesMessageFit)(RWPPortHandle, std::uint32_t size,
                                   char* fits) = nullptr; // "RWPComDoesMessageFitImp"
    RWPResult (*comSend)(RWPPortHandle, std::uint16_t channel, std::uint32_t size, const std::uint8_t* data) = nullptr;
    RWPResult (*comRead)(RWPPortHandle, std::uint16_t channel, std::uint32_t capacity, std::uint8_t* data,
                         std::uint32_t* size) = nullptr; // "RWPComReadImp"
    RWPResult (*comBytesAvailable)(RWPPortHandle, std::uint16_t channel, std::uint32_t* bytes) = nullptr;
    RWPResult (*registerReWireDevice)(const char* path) = nullptr; // "RWPRegisterReWireDeviceImp"
    RWPResult (*unregisterReWireDevice)(const char* path) = nullptr; // "RWPUnregisterReWireDeviceImp"
};

// One opened library bundle.
class RWPLibrary {
public:
    virtual ~RWPLibrary() = default;
    // The exported symbol of that name; null when missing.
    virtual void* resolve(const char* name) = 0;
    // The bundle's packed version: major in the top byte, release stage in the next.
    virtual std::uint32_t packedVersion() const = 0;
};

class RWPLoader {
public:
    virtual ~RWPLoader() = default;
    // The application-support folders of the local domain, then of the network domain.
    virtual QStringList supportFolders() const = 0;
    // Whether a bundle exists at the path (aliases resolved).
    virtual bool exists(const QString& path) const = 0;
    // Null when the bundle cannot be created.
    virtual std::unique_ptr<RWPLibrary> open(const QString& path) = 0;
};

// The panel API: loading and unloading the library (counted), resolving its functions, and the
// calls themselves. Any thread; the state is guarded by one mutex.
class RWPApi {
public:
    explicit RWPApi(RWPLoader& loader) : m_loader(loader) { }
    ~RWPApi();

    RWPResult open();
    RWPResult close();
    RWPResult isCloseOK(bool* ok);
    RWPResult isReWireMixerAppRunning(bool* running);
    RWPResult loadDevice(const QString& name);
    RWPResult unloadDevice(const QString& name);
    RWPResult comConnect(const QString& signature, RWPPortHandle* port);
    RWPResult comDisconnect(RWPPortHandle port);
    RWPResult comSend(RWPPortHandle port, std::uint16_t channel, std::uint32_t size, const std::uint8_t* data);
    RWPResult comRead(RWPPortHandle port, std::uint16_t channel, std::uint32_t capacity, std::uint8_t* data,
                      std::uint32_t* size);
    RWPResult comBytesAvailable(RWPPortHandle port, std::uint16_t channel, std::uint32_t* bytes);

    int loadCount() const;
    bool isOpen() const;

private:
    RWPResult loadLibrary();
    void unloadLibrary();

    RWPLoader& m_loader;
    mutable std::mutex m_mutex; // guards the library, its count and the table
    std::unique_ptr<RWPLibrary> m_library;
    int m_loadCount = 0;
    RWPFunctions m_functions;
    bool m_open = false;
};

} // namespace zn
