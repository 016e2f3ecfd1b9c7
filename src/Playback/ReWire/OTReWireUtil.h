#pragma once

#include <QString>

#include <cstdint>

namespace zn::OTReWireUtil {

// Positions are ticks of 15360 per quarter note; tempo in thousandths of a beat per minute.
// The product tempo × 15360 is taken in 32 bits, the result cut toward zero.
std::int32_t GetPPQ15360FromTime(std::uint32_t tempo, double seconds);
double GetTimeFromPPQ15360(std::int32_t position, std::uint32_t tempo);
void Pack32BitSignedBig(std::uint8_t* buffer, std::int32_t value);
std::int32_t Unpack32BitSignedBig(const std::uint8_t* bytes);
std::uint64_t Unpack64BitUnsignedBig(const std::uint8_t* bytes);

QString errorStringWithReWireErrorCode(int code);
// The local domain's application-support folder.
QString rootPathForReWire();
QString pathForZarnelReWirPlugIn();
bool isReWireInstalled();
// An item at the path, or a symbolic link there even if it leads nowhere.
bool isZarnelPlugInInstalled();

} // namespace zn::OTReWireUtil
