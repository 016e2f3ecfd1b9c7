/*
 * Converts between seconds and ReWire tick positions, moves integers to and from big-endian bytes,
 * names the library's error codes and looks for installed bundles on disk. The functions keep no
 * changing state and can be called in any order. The byte functions need the caller to supply the
 * full four or eight bytes, and both bundle checks build on one root folder.
 */
#include "Playback/ReWire/OTReWireUtil.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <utility>

namespace zn::OTReWireUtil {

std::int32_t GetPPQ15360FromTime(std::uint32_t tempo, double seconds)
{
    // At tempo 120000 the product is 1843200000, so one second gives 30720 ticks; above tempo
    // 279620 it passes 32 bits and wraps.
    const std::uint32_t perMinute = tempo * 15360u;
    const double ticks = std::trunc(double(perMinute) * seconds / 60000.0);
    // Going through 64 bits makes a position beyond the int32 range wrap, where converting the
    // double straight to int32 would be undefined.
    return std::int32_t(std::uint32_t(std::int64_t(ticks)));
}

double GetTimeFromPPQ15360(std::int32_t position, std::uint32_t tempo)
{
    // The product is a double here and does not wrap: 30720 ticks at tempo 120000 give 1.0 s. The
    // tempo must not be zero.
    return double(position) * 60000.0 / (double(tempo) * 15360.0);
}

void Pack32BitSignedBig(std::uint8_t* buffer, std::int32_t value)
{
    const auto bits = std::uint32_t(value);
    buffer[0] = std::uint8_t(bits >> 24);
    buffer[1] = std::uint8_t(bits >> 16);
    buffer[2] = std::uint8_t(bits >> 8);
    buffer[3] = std::uint8_t(bits);
}

std::int32_t Unpack32BitSignedBig(const std::uint8_t* bytes)
{
    // Each byte is widened to unsigned first, since a top byte of 0x80 or more shifted as int
    // would reach the sign bit.
    return std::int32_t((std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                        (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]));
}

std::uint64_t Unpack64BitUnsignedBig(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

QString errorStringWithReWireErrorCode(int code)
{
    static const std::pair<int, const char*> names[] = {
        {2, "kReWireError_NotEnoughMemoryForDLL"},
        {3, "kReWireImplError_InvalidParameter"},
        {4, "kReWireImplError_DeviceAlreadyOpen"},
        {5, "kReWireError_UnableToOpenDevice"},
        {6, "kReWireImplError_ReWireAlreadyOpen"},
        {7, "kReWireError_ReWireOpenByOtherApplication"},
        {8, "kReWireError_OutOfMemory"},
        {9, "kReWireError_UnableToLoadDLL"},
        {100, "kReWireError_DLLNotFound"},
        {101, "kReWireError_DLLTooOld"},
        {105, "kReWireError_AlreadyExists"},
        {106, "kReWireError_NotFound"},
        {107, "kReWireError_Busy"},
        {108, "kReWireError_BufferFull"},
        {109, "kReWireError_OSVersionNotSupported"},
        {110, "kReWireError_PortNotConnected"},
        {111, "kReWireError_PortConnected"},
        {112, "kReWireError_PortStale"},
        {113, "kReWireError_ReadError"},
        {114, "kReWireError_NoMoreMessages"},
        {115, "kReWireError_AccessDenied"},
        {200, "kReWireImplError_ReWireNotOpen"},
        {202, "kReWireImplError_DeviceNotOpen"},
        {204, "kReWireImplError_AudioInfoInvalid"},
        {206, "kReWireImplError_InvalidSignature"},
    };
    for (const auto& [value, name] : names)
        if (value == code)
            return QString::fromLatin1(name);
    // Success, 1, is not in the table and lands here too; a negative code prints as unsigned, -1
    // as 4294967295.
    return QStringLiteral("Unrecognised Error code: %1").arg(unsigned(code));
}

QString rootPathForReWire()
{
    return QStringLiteral("/usr/local/share");
}

QString pathForZarnelReWirPlugIn()
{
    return QDir(rootPathForReWire())
        .filePath(QStringLiteral("Propellerhead Software/ReWire/ZarnelReWireDevice.bundle"));
}

bool isReWireInstalled()
{
    return QFileInfo::exists(
        QDir(rootPathForReWire()).filePath(QStringLiteral("Propellerhead Software/ReWire/ReWire.bundle")));
}

bool isZarnelPlugInInstalled()
{
    const QFileInfo info(pathForZarnelReWirPlugIn());
    // exists() follows a link and is false when its target is gone, so the link itself is tested
    // as well.
    return info.exists() || info.isSymLink();
}

} // namespace zn::OTReWireUtil
