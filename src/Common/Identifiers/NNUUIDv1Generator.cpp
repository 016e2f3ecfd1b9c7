/*
 * Builds 16-byte identifiers from an eight-byte timestamp that carries the version nibble,
 * followed by eight bytes fixed at construction. Each request reads the clock, then under the
 * mutex converts the reading to ticks since the reference date and pushes it past the previous
 * timestamp. The result is written most significant byte first, so byte order, text order and
 * creation order agree. The random version 4 function goes straight to QUuid and shares none of
 * this state.
 */
#include "Common/Identifiers/NNUUIDv1Generator.h"

#include "Common/CommonLog.h"

#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace zn {

namespace {

constexpr std::uint64_t kVersion1 = std::uint64_t(1) << 60;

QDateTime gregorianReform()
{
    return QDateTime(QDate(1582, 10, 15), QTime(0, 0), QTimeZone::utc());
}

// 100 ns ticks from 1970-01-01 UTC; negative before it.
std::int64_t unixTicksOf(const QDateTime& date)
{
    // One millisecond is 10000 ticks of 100 ns.
    return date.toMSecsSinceEpoch() * 10000;
}

std::int64_t systemNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The random clock sequence makes a clash unlikely between processes that share a node and read
// the same tick.
NNUUIDv1Generator::NNUUIDv1Generator()
    : NNUUIDv1Generator(systemNanoseconds, primaryHardwareAddress(),
                        std::uint16_t(QRandomGenerator::system()->generate() & 0xffff))
{
}

NNUUIDv1Generator::NNUUIDv1Generator(Clock clock, std::optional<Node> node, std::uint16_t clockSequence)
    : m_clock(std::move(clock)), m_referenceUnixTicks(unixTicksOf(gregorianReform()))
{
    setCommonPart(node, clockSequence);
}

void NNUUIDv1Generator::setCommonPart(std::optional<Node> node, std::uint16_t clockSequence)
{
    // Bytes 0 to 7 stay zero here; generateReorderedUUIDv1Bytes overwrites them in its own copy.
    m_commonPart.fill(0);
    // The low byte goes first: 0x1234 is stored as 34 12.
    m_commonPart[8] = std::uint8_t(clockSequence & 0xff);
    m_commonPart[9] = std::uint8_t(clockSequence >> 8);
    if (node) {
        std::copy(node->begin(), node->end(), m_commonPart.begin() + 10);
        const Node& n = *node;
        qCDebug(lcCommon, "%02x:%02x:%02x:%02x:%02x:%02x", n[0], n[1], n[2], n[3], n[4], n[5]);
    } else {
        const quint32 random = QRandomGenerator::system()->generate();
        for (int i = 0; i < 4; ++i)
            m_commonPart[10 + i] = std::uint8_t(random >> (8 * (3 - i)));
    }
}

NNUUIDv1Generator& NNUUIDv1Generator::sharedInstance()
{
    static NNUUIDv1Generator generator;
    return generator;
}

NNUUIDv1Generator::Bytes NNUUIDv1Generator::generateReorderedUUIDv1Bytes()
{
    // The clock is read before the lock is taken, so threads may enter with readings out of order;
    // the max below still keeps timestamps rising.
    const std::int64_t nowTicks = m_clock() / 100;
    Bytes bytes;
    std::uint64_t timestamp = 0;
    {
        std::lock_guard lock(m_mutex);
        // The 1582 reference is negative, -122192928000000000 ticks, so subtracting it moves the
        // reading forward. A reading before the reference counts as tick 0.
        const std::int64_t sinceReference = nowTicks - m_referenceUnixTicks;
        const std::uint64_t ticks = sinceReference > 0 ? std::uint64_t(sinceReference) : 0;
        // One tick past the previous identifier whenever the clock has not moved on (or went back).
        timestamp = std::max(ticks, m_previousTimestamp + 1);
        // If the clock reads tick 500 twice, the first call yields 500 with increment 0 and the
        // second 501 with increment 1.
        m_increment = timestamp - ticks;
        m_previousTimestamp = timestamp;
        bytes = m_commonPart;
    }
    // The version nibble sits above the 60-bit timestamp; a later timestamp carries into it only
    // after the year 5236.
    const std::uint64_t value = kVersion1 + timestamp;
    for (int i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(value >> (8 * (7 - i)));
    return bytes;
}

QString NNUUIDv1Generator::newReorderedUUIDv1String()
{
    return textOfBytes(generateReorderedUUIDv1Bytes());
}

std::uint64_t NNUUIDv1Generator::increment() const
{
    std::lock_guard lock(m_mutex);
    return m_increment;
}

QDateTime NNUUIDv1Generator::referenceDate() const
{
    std::lock_guard lock(m_mutex);
    return QDateTime::fromMSecsSinceEpoch(m_referenceUnixTicks / 10000, QTimeZone::utc());
}

void NNUUIDv1Generator::setReferenceDate(const QDateTime& date)
{
    // The previous timestamp is kept. After a move to a later date the ticks are smaller, so new
    // timestamps advance one by one until the clock catches up.
    std::lock_guard lock(m_mutex);
    m_referenceUnixTicks = unixTicksOf(date);
}

QString NNUUIDv1Generator::textOfBytes(const Bytes& bytes)
{
    // The digits ascend in character code as well, so comparing texts gives the same order as
    // comparing bytes.
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    char16_t text[36];
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give 8-4-4-4-12: 32 digits and 4 dashes fill the 36
        // slots exactly.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[n++] = u'-';
        text[n++] = hex[bytes[i] >> 4];
        text[n++] = hex[bytes[i] & 0x0f];
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
}

std::optional<NNUUIDv1Generator::Node> NNUUIDv1Generator::primaryHardwareAddress()
{
    std::optional<Node> fallback;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp))
            continue;
        const QStringList parts = interface.hardwareAddress().split(u':');
        // An interface without a hardware address gives an empty string, which splits into a
        // single part and is skipped here.
        if (parts.size() != 6)
            continue;
        Node node{};
        bool valid = true;
        bool allZero = true;
        for (int i = 0; i < 6 && valid; ++i) {
            // toUInt sets valid, which ends the loop at the first part that is not hexadecimal.
            node[i] = std::uint8_t(parts[i].toUInt(&valid, 16));
            allZero = allZero && node[i] == 0;
        }
        if (!valid || allZero)
            continue;
        if (interface.type() == QNetworkInterface::Ethernet)
            return node;
        // The first usable address of another type is only remembered, because an Ethernet
        // interface may still follow.
        if (!fallback)
            fallback = node;
    }
    return fallback;
}

QString uuidString()
{
    return NNUUIDv1Generator::sharedInstance().newReorderedUUIDv1String();
}

QString uuidV4String()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace zn
