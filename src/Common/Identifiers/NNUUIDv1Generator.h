#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace zn {

// Time-ordered identifiers: version-1 UUID ingredients (100 ns ticks since 1582-10-15 UTC, a
// clock sequence, a node) with the timestamp first, most significant byte first, so that texts
// made by one process sort in the order they were made. Safe from any thread.
class NNUUIDv1Generator {
public:
    using Bytes = std::array<std::uint8_t, 16>;
    using Node = std::array<std::uint8_t, 6>;
    // Nanoseconds since 1970-01-01 UTC.
    using Clock = std::function<std::int64_t()>;

    // The node is the primary network interface's hardware address, or random when the machine
    // has none; the clock is the system clock.
    NNUUIDv1Generator();
    // For tests and tools: a given clock, node (random when none) and clock sequence.
    NNUUIDv1Generator(Clock clock, std::optional<Node> node, std::uint16_t clockSequence);

    static NNUUIDv1Generator& sharedInstance();

    // Strictly increasing timestamps: within one clock reading, or when the clock steps back,
    // the timestamp is one tick past the previous one.
    Bytes generateReorderedUUIDv1Bytes();
    QString newReorderedUUIDv1String();

    // How far the last timestamp ran ahead of its clock reading, in ticks.
    std::uint64_t increment() const;
    // The instant of tick 0: midnight at the start of 1582-10-15, UTC.
    QDateTime referenceDate() const;
    void setReferenceDate(const QDateTime& date);

    static QString textOfBytes(const Bytes& bytes);
    // The hardware address of the first running, non-loopback interface that has one (Ethernet first).
    static std::optional<Node> primaryHardwareAddress();

private:
    void setCommonPart(std::optional<Node> node, std::uint16_t clockSequence);

    Clock m_clock;
    mutable std::mutex m_mutex; // guards everything below
    std::int64_t m_referenceUnixTicks = 0;
    std::uint64_t m_previousTimestamp = 0;
    std::uint64_t m_increment = 0;
    Bytes m_commonPart{};
};

// A new time-ordered identifier text of the shared generator (36 upper-case characters).
QString uuidString();
// A new random (version 4) UUID text, upper case, 8-4-4-4-12.
QString uuidV4String();

} // namespace zn
