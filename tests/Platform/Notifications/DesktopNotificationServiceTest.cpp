/*
 * Runs DesktopNotificationService against a private dbus-daemon, where a fake server owns the
 * notification name and records the calls it gets. A test opens separate server and client
 * connections on that bus, delivers a notice, and turns the event loop until the call, a log line
 * or the fallback callback shows up. Leaving out the server, or the bus, drives the fallback
 * paths. The last test needs no bus: it swaps the process-wide service instance and puts it back
 * to none.
 */
#include "Platform/Notifications/DesktopNotificationService.h"

#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// A bus of the test's own: nothing reaches the desktop of whoever runs the tests.
class PrivateBus {
public:
    PrivateBus()
    {
        // With --print-address=1 the daemon writes its address to standard output, where readLine
        // picks it up. If it cannot start or prints nothing within ten seconds, the address stays
        // empty, which the tests assert on before connecting.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps named connections in a process-wide table, so they are closed by name here,
        // while the daemon still runs.
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; }
    QDBusConnection connect(const QString& name)
    {
        // Names must be unique: Qt hands back the existing connection when asked to connect under
        // a name already in use.
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// The notification server's one call, recorded and answered with an id.
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false tells Qt the call was not handled, and the caller gets an error reply.
        if (message.member() != QLatin1String("Notify"))
            return false;
        calls.push_back(message.arguments());
        // The id is the count after the push, so the first notice gets 1 and no reply carries 0.
        // The cast matters because the protocol's id is an unsigned 32-bit integer.
        connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<QVariantList> calls;
};

// The server answering on the bus under the service's well-known name.
bool serve(QDBusConnection& serverSide, FakeNotificationServer& server)
{
    // The object goes up before the name is claimed, so a client that finds the name also finds
    // the object behind it.
    return serverSide.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server) &&
           serverSide.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

const UserNotification kNotice{QStringLiteral("Sync project"), QStringLiteral("'Spot 12' is up to date.")};

TEST(DesktopNotifications, ReachTheNotificationServerWithTheApplicationsNameAndTheServersTimeout)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    QDBusConnection serverSide = bus.connect(QStringLiteral("zn-test-notification-server"));
    FakeNotificationServer server;
    ASSERT_TRUE(serve(serverSide, server));

    DesktopNotificationService service(bus.connect(QStringLiteral("zn-test-notification-client")));
    service.deliver(kNotice);
    ASSERT_TRUE(runUntil([&] { return !server.calls.empty(); }, 10000));
    const QVariantList arguments = server.calls.front();
    // Notify carries application name, replaced id, icon, title, body, actions, hints and timeout,
    // in that order. The assert also keeps at(7) below within range.
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments.at(0).toString(), QStringLiteral("Zarnel"));
    EXPECT_EQ(arguments.at(1).toUInt(), 0u); // a new notice, replacing none
    EXPECT_EQ(arguments.at(3).toString(), kNotice.title);
    EXPECT_EQ(arguments.at(4).toString(), kNotice.message);
    // In the notification protocol -1 leaves the display time to the server.
    EXPECT_EQ(arguments.at(7).toInt(), -1);
}

// Without a server (a bare session, a test run) or without a bus at all the notice is logged,
// nothing waits and nothing fails.
TEST(DesktopNotifications, GoToTheLogWithoutAServerOrABus)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    {
        // Scoped so that this capture ends before the next begins; the later checks cannot be met
        // by the first service's output.
        LogCapture log;
        DesktopNotificationService service(bus.connect(QStringLiteral("zn-test-notification-lonely")));
        service.deliver(kNotice);
        // That no server owns the name is learned only from the bus's answer, so the event loop
        // has to run before the log line appears.
        EXPECT_TRUE(runUntil([&] { return log.contains(kNotice.message); }, 10000)) << log.text().toStdString();
    }
    LogCapture log;
    // No connection was opened under this name, so Qt yields a disconnected one. The checks after
    // deliver run no event loop: the log entry has to be written within the call.
    DesktopNotificationService service(QDBusConnection(QStringLiteral("zn-test-no-such-connection")));
    service.deliver(kNotice);
    EXPECT_TRUE(log.contains(kNotice.title));
    EXPECT_TRUE(log.contains(QStringLiteral("no session bus")));
}

// The caller hears when nobody took the notice, so that it can show it itself; never when a
// server took it.
TEST(DesktopNotifications, SayWhenNoServerTookTheNotice)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    QDBusConnection serverSide = bus.connect(QStringLiteral("zn-test-notification-taker"));
    FakeNotificationServer server;
    ASSERT_TRUE(serve(serverSide, server));
    int untaken = 0;
    {
        DesktopNotificationService service(bus.connect(QStringLiteral("zn-test-notification-sender")));
        service.deliverOrElse(kNotice, [&] { ++untaken; });
        ASSERT_TRUE(runUntil([&] { return !server.calls.empty(); }, 10000));
        // The call has reached the server, but its reply may still be on the way; these extra
        // turns give a mistaken callback the chance to show up before the count is checked.
        drainEvents(6);
        EXPECT_EQ(untaken, 0);
    }
    // The bus stays up but the name has no owner, which separates "no server" from the "no bus"
    // case below.
    serverSide.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    DesktopNotificationService lonely(bus.connect(QStringLiteral("zn-test-notification-unheard")));
    lonely.deliverOrElse(kNotice, [&] { ++untaken; });
    EXPECT_TRUE(runUntil([&] { return untaken == 1; }, 10000));
    DesktopNotificationService busless(QDBusConnection(QStringLiteral("zn-test-no-bus-at-all")));
    busless.deliverOrElse(kNotice, [&] { ++untaken; });
    // One from the lonely service and one from the busless one, whose callback must have run
    // before deliverOrElse returned, as no events are processed in between.
    EXPECT_EQ(untaken, 2);
}

TEST(DesktopNotifications, TheServiceInstalledIsTheOneUsedAndNoneFallsBackToTheLog)
{
    auto recording = std::make_unique<RecordingNotificationService>();
    // Ownership moves into setInstance, so this raw pointer is kept for inspection and used only
    // until the instance is replaced below.
    RecordingNotificationService* recorder = recording.get();
    NotificationService::setInstance(std::move(recording));
    NotificationService::instance().deliver(kNotice);
    ASSERT_EQ(recorder->delivered().size(), 1u);
    EXPECT_EQ(recorder->delivered().front().message, kNotice.message);
    // Clears the shared instance, which also keeps the recorder from leaking into tests that run
    // later in the process.
    NotificationService::setInstance(nullptr);
    LogCapture log;
    NotificationService::instance().deliver(kNotice);
    EXPECT_TRUE(log.contains(kNotice.title));
}

} // namespace
} // namespace zn::test
