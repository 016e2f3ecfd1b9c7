/*
 * Checks the layout, ordering and uniqueness of the identifiers made by NNUUIDv1Generator. Most
 * tests inject a clock in nanoseconds, a node and a clock sequence, so that exact bytes can be
 * predicted; timestampOf() turns the bytes back into a number for comparison. The thread test uses
 * the shared instance instead, and the last one covers the free string functions.
 */
#include "Common/Identifiers/NNUUIDv1Generator.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zn {
namespace {

// 100 ns ticks from 1582-10-15 to 1970-01-01 (RFC 4122).
constexpr std::uint64_t kUnixEpochTicks = 0x01B21DD213814000ULL;
constexpr NNUUIDv1Generator::Node kNode{0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6};

// Reads the first eight bytes with the highest first. The top four bits hold the version and the
// other 60 the timestamp, so 11 B2 1D D2 14 66 21 C0 gives version 1 and 0x1B21DD2146621C0.
std::uint64_t timestampOf(const NNUUIDv1Generator::Bytes& b)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[i];
    EXPECT_EQ(v >> 60, 1u) << "version nibble";
    return v & ((std::uint64_t(1) << 60) - 1);
}

TEST(NNUUIDv1Generator, LaysOutTimestampClockSequenceAndNode)
{
    // 1970-01-01 00:00:01.5 UTC, whatever the machine's time zone.
    NNUUIDv1Generator generator([] { return std::int64_t(1'500'000'000); }, kNode, 0xbeef);
    const NNUUIDv1Generator::Bytes b = generator.generateReorderedUUIDv1Bytes();
    // 1.5 s is 1,500,000,000 ns, or 15,000,000 ticks of 100 ns.
    EXPECT_EQ(timestampOf(b), kUnixEpochTicks + 15'000'000);
    EXPECT_EQ(b[8], 0xef); // clock sequence, low byte first
    EXPECT_EQ(b[9], 0xbe);
    EXPECT_TRUE(std::equal(kNode.begin(), kNode.end(), b.begin() + 10));
    EXPECT_EQ(NNUUIDv1Generator::textOfBytes(b), QStringLiteral("11B21DD2-1466-21C0-EFBE-001B638445E6"));
    EXPECT_EQ(generator.referenceDate(), QDateTime(QDate(1582, 10, 15), QTime(0, 0), QTimeZone::utc()));
}

TEST(NNUUIDv1Generator, StaysStrictlyIncreasingWhenTheClockStallsOrStepsBack)
{
    // Captured by reference below, so changing it moves the generator's clock.
    std::int64_t now = 1'000'000'000'000;
    NNUUIDv1Generator generator([&now] { return now; }, kNode, 1);
    const std::uint64_t t0 = timestampOf(generator.generateReorderedUUIDv1Bytes());
    EXPECT_EQ(timestampOf(generator.generateReorderedUUIDv1Bytes()), t0 + 1);
    EXPECT_EQ(timestampOf(generator.generateReorderedUUIDv1Bytes()), t0 + 2);
    // Counts the identifiers made after the first for one clock reading: three calls so far, so 2.
    EXPECT_EQ(generator.increment(), 2u);
    // Far more than ten in one reading: a wrapping count would repeat t0 + 1 here.
    std::uint64_t last = t0 + 2;
    for (int i = 0; i < 50; ++i) {
        const std::uint64_t t = timestampOf(generator.generateReorderedUUIDv1Bytes());
        ASSERT_EQ(t, last + 1);
        last = t;
    }
    now -= 5'000'000'000; // clock set back five seconds
    // A clock behind the last timestamp is not followed; counting goes on from the last value,
    // here to t0 + 53.
    EXPECT_EQ(timestampOf(generator.generateReorderedUUIDv1Bytes()), last + 1);
    now += 10'000'000'000;
    // Five seconds back and ten forward leave the clock 5 s past its start, which is 50,000,000
    // ticks. That is beyond t0 + 53, so the clock is used again and the count returns to 0.
    EXPECT_EQ(timestampOf(generator.generateReorderedUUIDv1Bytes()), t0 + 50'000'000);
    EXPECT_EQ(generator.increment(), 0u);
}

TEST(NNUUIDv1Generator, TextSortsInOrderOfMaking)
{
    std::int64_t now = 2'000'000'000'000'000'000;
    NNUUIDv1Generator generator([&now] { return now; }, std::nullopt, 7);
    const QString first = generator.newReorderedUUIDv1String();
    now += 1'000'000'000;
    const QString later = generator.newReorderedUUIDv1String();
    // Plain string comparison works because the text has a fixed width and begins with the highest
    // timestamp digits.
    EXPECT_LT(first, later);
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    // Random node: four random bytes, then two zero bytes.
    EXPECT_TRUE(first.endsWith(QStringLiteral("0000")));
}

TEST(NNUUIDv1Generator, UniqueAndIncreasingAcrossFourThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100'000;
    NNUUIDv1Generator& shared = NNUUIDv1Generator::sharedInstance();
    // One list per thread, so storing results needs no lock.
    std::vector<std::vector<NNUUIDv1Generator::Bytes>> made(kThreads);
    // Holds the threads back until all have been started, so that they really compete for the
    // generator.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            made[t].reserve(kPerThread);
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
                made[t].push_back(shared.generateReorderedUUIDv1Bytes());
        });
    }
    go = true;
    for (std::thread& th : threads)
        th.join();

    std::vector<std::uint64_t> all;
    all.reserve(kThreads * kPerThread);
    for (const auto& list : made) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            all.push_back(timestampOf(list[i]));
            if (i > 0) {
                ASSERT_LT(timestampOf(list[i - 1]), timestampOf(list[i])) << "within one thread";
            }
        }
    }
    // Sorting puts equal timestamps from different threads side by side, where adjacent_find()
    // sees them. The order within a thread had to be checked before this.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "duplicate timestamp";
    EXPECT_EQ(all.size(), std::size_t(kThreads * kPerThread));
}

TEST(NNUUIDv1Generator, StringHelpers)
{
    const QString a = uuidString();
    const QString b = uuidString();
    // 32 hex digits and four hyphens.
    EXPECT_EQ(a.size(), 36);
    EXPECT_LT(a, b);
    const QString v4 = uuidV4String();
    EXPECT_EQ(v4.size(), 36);
    EXPECT_EQ(v4, v4.toUpper());
    // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), where version 4 is marked.
    EXPECT_EQ(v4[14], u'4');
    EXPECT_NE(v4, uuidV4String());
}

} // namespace
} // namespace zn
