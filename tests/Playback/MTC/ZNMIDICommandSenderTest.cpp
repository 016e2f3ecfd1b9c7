/*
 * Checks the exact bytes the sender hands to its output, its result when that output reports an
 * error or is absent, and how a locate packs rate and hour into one byte. A recording output takes
 * the place of a MIDI port and returns a status the test chooses.
 */
#include "Playback/MTC/ZNMIDICommandSender.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zn;
using namespace zn::test;

namespace {

class RecordingOutput final : public ZNMIDIOutput {
public:
    explicit RecordingOutput(std::vector<std::vector<std::uint8_t>>& sent, int status = 0)
        : m_sent(sent), m_status(status)
    {
    }
    int send(std::span<const std::uint8_t> bytes) override
    {
        m_sent.emplace_back(bytes.begin(), bytes.end());
        return m_status;
    }
    void setDestinationAtIndex(qsizetype) override { }

private:
    // A reference to the test's own vector, because the sender takes ownership of the output. The
    // vector must outlive the sender.
    std::vector<std::vector<std::uint8_t>>& m_sent;
    int m_status;
};

using Bytes = std::vector<std::uint8_t>;

TEST(MIDICommandSender, SendsMachineControl)
{
    std::vector<Bytes> sent;
    ZNMIDICommandSender sender(std::make_unique<RecordingOutput>(sent));
    EXPECT_TRUE(sender.sendPlayMessage());
    EXPECT_TRUE(sender.sendContinueMessage());
    EXPECT_TRUE(sender.sendStopMessage());
    LogCapture log;
    EXPECT_TRUE(sender.sendGotoMessage(25, false, 1, 2, 3, 4, 57));
    const std::vector<Bytes> expected = {
        {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7},
        {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, // continue is a play
        {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7},
        {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x04, 0x00, 0xF7}, // sub-frames never sent
    };
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(log.contains(QStringLiteral("*** Send Locate 01:02:03:04.57")));
}

TEST(MIDICommandSender, LocateCarriesTheRateCode)
{
    struct Case {
        std::int64_t rate;
        bool dropFrame;
        std::uint8_t code;
        std::uint8_t hourByte; // hours 23
    };
    // The code sits above the five hour bits: hour 23 is 0x17, and code 1 adds 0x20 to give 0x37.
    // Code 0x20 shifted the same way is 0x400, beyond the byte, so an unknown rate goes out
    // looking like 24.
    const Case cases[] = {
        {24, false, 0, 0x17},    {25, false, 1, 0x37}, {30, true, 2, 0x57},
        {30, false, 3, 0x77},    {24, true, 0, 0x17}, // drop frame only counts at 30
        {29, false, 0x20, 0x17}, // unknown rates fall out of the mask
        {60, false, 0x20, 0x17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(ZNMMC::frameRateBitCode(c.rate, c.dropFrame), c.code);
        EXPECT_EQ(ZNMMC::locate(c.rate, c.dropFrame, 23, 59, 59, 29)[7], c.hourByte);
    }
    // Fields keep their low bits only; the hour keeps five.
    const auto wide = ZNMMC::locate(25, false, 33, 0x102, 0x103, 0x104);
    // Hour 33 keeps 1 in its five bits and gets the 0x20 of 25 frames; 0x102 becomes 0x02.
    EXPECT_EQ(Bytes(wide.begin() + 7, wide.begin() + 11), Bytes({0x21, 0x02, 0x03, 0x04}));
}

TEST(MIDICommandSender, ReportsAFailedSend)
{
    std::vector<Bytes> sent;
    ZNMIDICommandSender sender(std::make_unique<RecordingOutput>(sent, -19));
    LogCapture log;
    EXPECT_FALSE(sender.sendStopMessage());
    EXPECT_TRUE(log.contains(QStringLiteral("MIDI command packet send failed with result code = -19")));
    // Without an output the send reports failure instead of using the null pointer.
    ZNMIDICommandSender none(nullptr);
    EXPECT_FALSE(none.sendPlayMessage());
}

} // namespace
