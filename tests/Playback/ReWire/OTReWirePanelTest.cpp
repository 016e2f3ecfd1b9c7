/*
 * Tests of the ReWire panel run it against a fake library, loader, delegate and clock, with no
 * ReWire installed. Incoming bytes go from the fixture's poll() into a queue, which the panel
 * empties through fakeRead, and what it makes of them ends up in the delegate's lists. Outgoing
 * messages take the other way, through fakeSend into a list of byte strings. The fake C functions
 * find their state through one global pointer, which is set while a fixture lives. The last test
 * needs none of this and checks the tick conversion, byte packing and error names directly.
 */
#include "Playback/ReWire/OTReWirePanel.h"
#include "Playback/ReWire/OTReWireUtil.h"

#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

using namespace zn;
using namespace zn::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Differs from the host time that a message carries below, so a test can tell whether the panel
// took the message's time or the clock's.
constexpr std::int64_t kPollNow = 42'000'000'000;

// The library's side: what the fake functions answer and what they were sent. The functions
// are plain C functions, so they reach the one test library through this.
struct FakeReWire {
    // Messages waiting to be read, oldest first. Those that a poll leaves unread stay for the next
    // one.
    std::deque<Bytes> incoming;
    std::vector<Bytes> sent;
    QStringList calls;
    bool mixerRunning = true;
    RWPResult openResult = kRWPSuccess;
    RWPResult loadDeviceResult = kRWPSuccess;
};
// Set by the fixture's constructor and cleared by its destructor. The functions below follow it
// without a check, so they may run only while a fixture is alive.
FakeReWire* fake = nullptr;

RWPResult fakeOpen(std::uint32_t)
{
    // Recorded before the result is given, so a refused open is listed too.
    fake->calls << "open";
    return fake->openResult;
}
// Queries such as this one leave no trace in calls. The lists compared in the tests therefore hold
// just open, close, load, unload, connect and disconnect.
RWPResult fakeIsCloseOK(char* ok)
{
    *ok = 1;
    return kRWPSuccess;
}
RWPResult fakeClose()
{
    fake->calls << "close";
    return kRWPSuccess;
}
RWPResult fakeMixer(char* running)
{
    *running = fake->mixerRunning;
    return kRWPSuccess;
}
RWPResult fakeLoadDevice(const char* name)
{
    fake->calls << QStringLiteral("load %1").arg(name);
    return fake->loadDeviceResult;
}
RWPResult fakeUnloadDevice(const char* name)
{
    fake->calls << QStringLiteral("unload %1").arg(name);
    return kRWPSuccess;
}
RWPResult fakeConnect(const char* signature, RWPPortHandle* port)
{
    // The signature is recorded so that a test can check which device was asked for. The handle is
    // merely a non-null address; the other fakes ignore the one they are given.
    fake->calls << QStringLiteral("connect %1").arg(signature);
    *port = fake;
    return kRWPSuccess;
}
RWPResult fakeCheck(RWPPortHandle)
{
    return kRWPSuccess;
}
RWPResult fakeDisconnect(RWPPortHandle)
{
    fake->calls << "disconnect";
    return kRWPSuccess;
}
RWPResult fakeFits(RWPPortHandle, std::uint32_t, char* fits)
{
    *fits = 1;
    return kRWPSuccess;
}
RWPResult fakeSend(RWPPortHandle, std::uint16_t, std::uint32_t size, const std::uint8_t* data)
{
    // The bytes are copied, so the record does not depend on the caller's buffer after the call.
    fake->sent.emplace_back(data, data + size);
    return kRWPSuccess;
}
// Hands out one message per call and reports kRWPNoMoreMessages once the queue is empty. A message
// longer than the capacity is cut and its rest is lost: 13 bytes read into room for 8 give 8.
RWPResult fakeRead(RWPPortHandle, std::uint16_t, std::uint32_t capacity, std::uint8_t* data, std::uint32_t* size)
{
    if (fake->incoming.empty())
        return kRWPNoMoreMessages;
    // Copied first, because pop_front() destroys the element.
    const Bytes message = fake->incoming.front();
    fake->incoming.pop_front();
    *size = std::min<std::uint32_t>(capacity, std::uint32_t(message.size()));
    std::copy_n(message.begin(), *size, data);
    return kRWPSuccess;
}
RWPResult fakeAvailable(RWPPortHandle, std::uint16_t, std::uint32_t* bytes)
{
    *bytes = 0;
    // Adds up the whole queue, not just the next message: a 5-byte seek followed by a 1-byte play
    // gives 6.
    for (const Bytes& m : fake->incoming)
        *bytes += std::uint32_t(m.size());
    return kRWPSuccess;
}
// Stands in for both registering and unregistering in the table below, as the two share a
// signature.
RWPResult fakeRegister(const char*)
{
    return kRWPSuccess;
}

// Resolves names to the functions above, as a loaded bundle would. Names in the missing set give
// null, which imitates a library that lacks a function.
class FakeLibrary final : public RWPLibrary {
public:
    FakeLibrary(std::uint32_t version, std::set<QString> missing)
        : m_version(version), m_missing(std::move(missing)) { }
    void* resolve(const char* name) override
    {
        if (m_missing.count(QString::fromLatin1(name)))
            return nullptr;
        // The cast to void* drops the signature, so the compiler cannot notice a fake whose
        // parameters differ from what the caller casts back to. A change to a function type must
        // be made in both places.
        static const std::map<QString, void*> table = {
            {"RWPOpenImp", reinterpret_cast<void*>(&fakeOpen)},
            {"RWPIsCloseOKImp", reinterpret_cast<void*>(&fakeIsCloseOK)},
            {"RWPCloseImp", reinterpret_cast<void*>(&fakeClose)},
            {"RWIsReWireMixerAppRunningImp", reinterpret_cast<void*>(&fakeMixer)},
            {"RWPLoadDeviceImp", reinterpret_cast<void*>(&fakeLoadDevice)},
            {"RWPUnloadDeviceImp", reinterpret_cast<void*>(&fakeUnloadDevice)},
            {"RWPComConnectImp", reinterpret_cast<void*>(&fakeConnect)},
            {"RWPComCheckConnectionImp", reinterpret_cast<void*>(&fakeCheck)},
            {"RWPComDisconnectImp", reinterpret_cast<void*>(&fakeDisconnect)},
            {"RWPComDoesMessageFitImp", reinterpret_cast<void*>(&fakeFits)},
            {"RWPComSendImp", reinterpret_cast<void*>(&fakeSend)},
            {"RWPComReadImp", reinterpret_cast<void*>(&fakeRead)},
            {"RWPComBytesAvailableImp", reinterpret_cast<void*>(&fakeAvailable)},
            {"RWPRegisterReWireDeviceImp", reinterpret_cast<void*>(&fakeRegister)},
            {"RWPUnregisterReWireDeviceImp", reinterpret_cast<void*>(&fakeRegister)},
        };
        const auto found = table.find(QString::fromLatin1(name));
        // A name that is not in the table looks the same to the caller as one in the missing set.
        return found == table.end() ? nullptr : found->second;
    }
    std::uint32_t packedVersion() const override { return m_version; }

private:
    std::uint32_t m_version;
    std::set<QString> m_missing;
};

// Plays the file system and the bundle loader. A test picks what is installed and of which
// version, then reads which paths were looked at and which were opened.
class FakeLoader final : public RWPLoader {
public:
    QStringList supportFolders() const override { return {"/local", "/network"}; }
    bool exists(const QString& path) const override
    {
        // Misses are recorded too, which makes the search order visible. The list is mutable
        // because this query is const.
        looked << path;
        return installed.contains(path);
    }
    std::unique_ptr<RWPLibrary> open(const QString& path) override
    {
        opened << path;
        // The library takes its version and missing names here, so a test has to set them before
        // the API is opened.
        return std::make_unique<FakeLibrary>(version, missing);
    }
    QStringList installed{"/network/Propellerhead Software/ReWire/ReWire.bundle"};
    std::uint32_t version = 0x01800000; // 1, final release
    std::set<QString> missing;
    mutable QStringList looked;
    QStringList opened;
};

// Records what the panel tells the application. Commands and alerts go into separate lists, while
// the sync values overwrite the last ones.
class FakeDelegate final : public OTReWirePanelDelegate {
public:
    void closeReWire() override { calls << "closeReWire"; }
    void stopByMixer() override { calls << "stopByMixer"; }
    void playByMixer() override { calls << "playByMixer"; }
    // Whole seconds print without decimals, so 2.0 is recorded as "seekByMixer 2".
    void seekByMixer(double s) override { calls << QStringLiteral("seekByMixer %1").arg(s); }
    void showReWireErrorAlert(const QString& text) override { alerts << text; }
    double externalApplicationLatency() const override { return latency; }
    void setStartTimeForSync(double s) override { start = s; }
    void setHostTimeWhenSyncInfoArrived(std::int64_t t) override { hostTime = t; }
    void setShouldStartWithSync(bool s) override { pending = s; }

    QStringList calls;
    QStringList alerts;
    // Added to the position at which the host starts: a play at 1.0 s is expected to set 1.25.
    double latency = 0.25;
    // No test expects -1 here or in hostTime, so finding it means that the setter was not called.
    double start = -1.0;
    std::int64_t hostTime = -1;
    bool pending = false;
};

class ReWirePanelTest : public ::testing::Test {
protected:
    ReWirePanelTest() { fake = &state; }
    ~ReWirePanelTest() override { fake = nullptr; }

    std::unique_ptr<OTReWirePanel> makePanel(bool installed = true, bool plugIn = true)
    {
        OTReWirePanel::Environment env;
        // Captured by value, because the panel calls these after makePanel() has returned.
        env.isReWireInstalled = [installed] { return installed; };
        env.isZarnelPlugInInstalled = [plugIn] { return plugIn; };
        // Reads the member at each call, so a test can move the clock between two polls.
        env.hostClock = [this] { return now; };
        return std::make_unique<OTReWirePanel>(api, delegate, QString(), QString(), env);
    }
    std::unique_ptr<OTReWirePanel> connectedPanel()
    {
        auto panel = makePanel();
        EXPECT_TRUE(panel->connectReWireDevice());
        return panel;
    }
    // Queues the messages behind those still unread, runs one poll and then drains the events, so
    // that work put off to the event loop is done before the test looks.
    void poll(OTReWirePanel& panel, std::vector<Bytes> messages)
    {
        for (Bytes& m : messages)
            state.incoming.push_back(std::move(m));
        panel.pollFromReWirePort();
        drainEvents();
    }

    FakeReWire state;
    FakeLoader loader;
    // Must stay declared after loader: members are built in order, and this one keeps a reference
    // to it.
    RWPApi api{loader};
    FakeDelegate delegate;
    std::int64_t now = kPollNow;
};

TEST_F(ReWirePanelTest, ConnectsToOurDeviceAndSendsPositionsInTicks)
{
    auto panel = connectedPanel();
    // The device has to be loaded before its port is connected, and the list checks that order.
    EXPECT_EQ(state.calls, QStringList({"open", "load Zarnel ReWire Device", "connect ZNsg"}));
    EXPECT_TRUE(panel->isReWireOpen());
    panel->sendSeekMessage(2.0);
    panel->sendPlayMessage();
    panel->sendStopMessage();
    panel->sendRequestSeekToCurrentTimeMessage();
    panel->sendDidPlayResponse();
    panel->sendDidStopResponse();
    // A seek is a 3 and the position as four bytes, highest first: 2.0 s at 120 beats a minute is
    // 4 beats of 15360 ticks, 61440 or 0xF000. The other messages are a single byte.
    EXPECT_EQ(state.sent, std::vector<Bytes>({{0x03, 0x00, 0x00, 0xF0, 0x00}, {1}, {2}, {5}, {6}, {7}}));
    // Closing disconnects, unloads the device and closes ReWire, which unloads the library.
    EXPECT_TRUE(panel->disconnectReWire());
    // Skips the three entries left by connecting.
    EXPECT_EQ(state.calls.mid(3), QStringList({"disconnect", "unload Zarnel ReWire Device", "close"}));
    EXPECT_EQ(api.loadCount(), 0);
}

TEST_F(ReWirePanelTest, PlayCarriesWhereAndWhenTheHostStarts)
{
    auto panel = connectedPanel();
    struct Case {
        const char* what;
        std::vector<Bytes> messages;
        double start;
        std::int64_t hostTime;
    };
    // In a play message these are the last eight bytes, highest first, after the code 1 and four
    // bytes of position. The position 0x7800 is 30720 ticks or 1.0 s, which the latency turns into
    // 1.25.
    const std::int64_t hostTime = 0x0000'0012'3456'789A;
    const std::vector<Case> cases = {
        {"position and host time",
         {{1, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}},
         1.25,
         hostTime},
        {"all ones: no host time, the poll's own",
         {{1, 0x00, 0x00, 0x78, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         1.25,
         kPollNow},
        {"12 bytes hold no whole host time",
         {{1, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}},
         1.25,
         kPollNow},
        {"a bare play starts from the last seek, when it was read",
         {{3, 0x00, 0x00, 0xF0, 0x00}, {1}},
         2.25,
         kPollNow - 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock stands 7 lower while the seek is read and moves on before the play. The last
        // case can thus show that the time kept is that of the seek, not of the play.
        now = kPollNow - 7;
        delegate.calls.clear();
        if (c.messages.size() == 2) {
            poll(*panel, {c.messages[0]});
            now = kPollNow;
            poll(*panel, {c.messages[1]});
        } else {
            now = kPollNow;
            poll(*panel, c.messages);
        }
        EXPECT_DOUBLE_EQ(delegate.start, c.start);
        EXPECT_EQ(delegate.hostTime, c.hostTime);
        EXPECT_TRUE(delegate.pending);
        // Compares just the end of the list, since a seek may come before. One play message is
        // reported twice.
        EXPECT_EQ(delegate.calls.mid(delegate.calls.size() - 2), QStringList({"playByMixer", "playByMixer"}));
    }
}

TEST_F(ReWirePanelTest, APollDeliversInOrderAndRepeatsTheLastStart)
{
    auto panel = connectedPanel();
    // 0x7800 and 0xF000 ticks are 1 s and 2 s. Both seeks are reported, and the play is then
    // repeated at the end.
    poll(*panel, {{3, 0x00, 0x00, 0x78, 0x00}, {3, 0x00, 0x00, 0xF0, 0x00}, {1}});
    EXPECT_EQ(delegate.calls, QStringList({"seekByMixer 1", "seekByMixer 2", "playByMixer", "playByMixer"}));
    delegate.calls.clear();
    // 0x16800 is 92160 ticks, or 3 s. The 3 without a position and the unknown code 9 cause no
    // call and do not keep the stop behind them from being read.
    poll(*panel, {{3, 0x00, 0x01, 0x68, 0x00}, {3}, {9, 1, 2}, {2}});
    // What is repeated at the end is the last seek or play, not the stop that followed it.
    EXPECT_EQ(delegate.calls,
              QStringList({"seekByMixer 3", "stopByMixer", "seekByMixer 3"})); // a short seek is ignored
    // The play in the first poll set this to true, so the second poll has to have cleared it.
    EXPECT_FALSE(delegate.pending);
}

TEST_F(ReWirePanelTest, CloseEndsThePollAtOnce)
{
    auto panel = connectedPanel();
    // 8 is the close message. The play and stop behind it must not reach the delegate.
    poll(*panel, {{2}, {8}, {1}, {2}});
    EXPECT_EQ(delegate.calls, QStringList({"stopByMixer", "closeReWire"}));
    // The two messages after the close were not even read from the port.
    EXPECT_EQ(state.incoming.size(), 2u);
    panel->startPolling();
    EXPECT_TRUE(panel->isPolling());
    panel->stopPolling();
    EXPECT_FALSE(panel->isPolling());
}

TEST_F(ReWirePanelTest, LoadingFollowsTheSearchOrderAndTheVersion)
{
    EXPECT_EQ(api.open(), kRWPSuccess);
    EXPECT_EQ(loader.looked.first(), QStringLiteral("/local/Propellerhead Software/ReWire/ReWire Debugging.bundle"));
    EXPECT_EQ(loader.looked.size(), 6); // three names, each in both domains
    EXPECT_EQ(loader.opened, QStringList({"/network/Propellerhead Software/ReWire/ReWire.bundle"}));
    // A second open without a close is refused with its own code. The close that follows leaves
    // nothing loaded for the cases below.
    EXPECT_EQ(api.open(), kRWPReWireAlreadyOpen);
    EXPECT_EQ(api.close(), kRWPSuccess);

    struct Case {
        const char* what;
        std::function<void()> setUp;
        RWPResult result;
    };
    // The version's top byte is the major number and the next byte tells a final release:
    // 0x01800000 passes, while 0x02800000 fails on the first and 0x01400000 on the second. The
    // last case checks that the library's own error code is passed on unchanged.
    const std::vector<Case> cases = {
        {"no bundle anywhere", [this] { loader.installed.clear(); }, kRWPDLLNotFound},
        {"major version 2", [this] { loader.version = 0x02800000; }, kRWPDLLTooOld},
        {"not a final release", [this] { loader.version = 0x01400000; }, kRWPDLLTooOld},
        {"a function missing", [this] { loader.missing = {"RWPComCheckConnectionImp"}; }, kRWPDLLTooOld},
        {"the library refuses to open", [this] { state.openResult = 5; }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLoader fresh;
        // Assigned in place, because api refers to this very object. It has to come before
        // setUp(), or it would wipe out what the case changed.
        loader = fresh;
        // This lives in the library's state, which the fresh loader does not reset.
        state.openResult = kRWPSuccess;
        c.setUp();
        EXPECT_EQ(api.open(), c.result);
        EXPECT_EQ(api.loadCount(), 0); // nothing stays loaded
        EXPECT_FALSE(api.isOpen());
    }
}

TEST_F(ReWirePanelTest, ConnectingReportsWhatIsMissing)
{
    auto notInstalled = makePanel(false, true);
    EXPECT_FALSE(notInstalled->connectReWireDevice());
    auto noPlugIn = makePanel(true, false);
    EXPECT_FALSE(noPlugIn->connectReWireDevice());
    // Stops the test here if an alert is missing, since the next lines index the list.
    ASSERT_EQ(delegate.alerts.size(), 2);
    EXPECT_TRUE(delegate.alerts[0].startsWith(QStringLiteral("ReWire is not installed to the system correctly.")));
    EXPECT_TRUE(delegate.alerts[1].contains(OTReWireUtil::pathForZarnelReWirPlugIn()));

    state.mixerRunning = false;
    auto noMixer = makePanel();
    // The mixer is asked about after ReWire has been opened, so this failure also has to close it
    // again and tell the delegate.
    EXPECT_FALSE(noMixer->connectReWireDevice());
    EXPECT_TRUE(delegate.alerts.last().startsWith(QStringLiteral("ReWire plug-in is not running.")));
    EXPECT_EQ(delegate.calls, QStringList({"closeReWire"}));
    // One open in three attempts: the two failures above ended before the library was reached.
    EXPECT_EQ(state.calls, QStringList({"open", "close"}));
    EXPECT_EQ(api.loadCount(), 0);

    state.mixerRunning = true;
    state.loadDeviceResult = 5;
    // Must exist before the attempt in order to catch its log line.
    LogCapture log;
    auto badDevice = makePanel();
    EXPECT_FALSE(badDevice->connectReWireDevice());
    EXPECT_TRUE(log.contains(QStringLiteral("RWPLoadDevice failed with error kReWireError_UnableToOpenDevice")));
    EXPECT_EQ(delegate.alerts.last(), QStringLiteral("RWPLoadDevice Failed: kReWireError_UnableToOpenDevice"));
}

TEST(OTReWireUtil, ConvertsAndPacks)
{
    // The tempo is in thousandths of a beat per minute: 120000 is 2 beats a second, and at 15360
    // ticks a beat one second is 30720.
    EXPECT_EQ(OTReWireUtil::GetPPQ15360FromTime(120000, 1.0), 30720);
    // The exact product is 61440.3072.
    EXPECT_EQ(OTReWireUtil::GetPPQ15360FromTime(120000, 2.00001), 61440); // cut toward zero
    EXPECT_EQ(OTReWireUtil::GetPPQ15360FromTime(120000, -1.5), -46080);
    EXPECT_DOUBLE_EQ(OTReWireUtil::GetTimeFromPPQ15360(61440, 120000), 2.0);
    std::uint8_t bytes[4];
    // A negative number goes out in two's complement, so -2 becomes FF FF FF FE and has to come
    // back as -2, not as a large positive number.
    OTReWireUtil::Pack32BitSignedBig(bytes, -2);
    EXPECT_EQ(Bytes(bytes, bytes + 4), Bytes({0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(OTReWireUtil::Unpack32BitSignedBig(bytes), -2);
    // Eight different bytes, so a wrong byte order cannot go unnoticed.
    const std::uint8_t wide[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(OTReWireUtil::Unpack64BitUnsignedBig(wide), 0x0102030405060708ull);
    EXPECT_EQ(OTReWireUtil::errorStringWithReWireErrorCode(114), QStringLiteral("kReWireError_NoMoreMessages"));
    // An unknown code still yields a text, with the number in it.
    EXPECT_EQ(OTReWireUtil::errorStringWithReWireErrorCode(1000), QStringLiteral("Unrecognised Error code: 1000"));
    EXPECT_FALSE(OTReWireUtil::isReWireInstalled()); // no ReWire on this platform
}

} // namespace
