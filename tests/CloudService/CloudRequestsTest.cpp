/*
 * Checks the cloud client's stateless helpers: building addresses, wording failures, reading JSON
 * answers and timing tokens. Each test hands fixed input to functions of ZNCloudRequests and
 * compares the result, with no server and no event loop. The token functions take the current time
 * as a parameter, so the tests pass kNow and the results do not depend on the day they run.
 */
#include "CloudService/Client/ZNCloudRequests.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

const QDateTime kNow = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

// Encodes a part of a token as a JWT carries it: "-" and "_" for "+" and "/", and no "=" at the
// end.
QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(CloudRequests, AddressesCarryEveryParameterEncoded)
{
    const QUrl download = ZNCloudRequests::fullAPIURL(
        QStringLiteral("https://cloud.test/api/v1"), QStringLiteral("project/abc/sync"),
        {{QStringLiteral("remoteVersion"), QString()}, {QStringLiteral("remoteVersionUpdatedBy"), QString()}});
    EXPECT_EQ(download.toString(QUrl::FullyEncoded).toStdString(),
              "https://cloud.test/api/v1/project/abc/sync?remoteVersion=&remoteVersionUpdatedBy=");
    // Slashes at the end of the root and the start of the path join into one, and with no
    // parameters there is no "?".
    EXPECT_EQ(ZNCloudRequests::fullAPIURL(QStringLiteral("https://cloud.test/api/v1/"), QStringLiteral("/session"))
                  .toString(QUrl::FullyEncoded)
                  .toStdString(),
              "https://cloud.test/api/v1/session");

    // A name the server gave may hold what would add parameters.
    const QUrl check =
        ZNCloudRequests::fullAPIURL(QStringLiteral("https://cloud.test/api/v1"), QStringLiteral("project/abc/sync"),
                                    {{QStringLiteral("remoteVersion"), QStringLiteral("4")},
                                     {QStringLiteral("remoteVersionUpdatedBy"), QStringLiteral("Ann & Bo=1#x+y")}});
    // Unencoded, the "&" would split the value into a third item and the "#" would cut the rest
    // off as a fragment. Two items, the value intact and an empty fragment show that neither
    // happened.
    const QUrlQuery query(check);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("remoteVersionUpdatedBy"), QUrl::FullyDecoded),
              QStringLiteral("Ann & Bo=1#x+y"));
    EXPECT_TRUE(check.fragment().isEmpty());
}

TEST(CloudRequests, FailureMessagesFollowTheStatus)
{
    struct Case {
        int status;
        QByteArray body;
        QString title;
        QString message;
        std::optional<int> kept;
    };
    const QString d = QStringLiteral("boom");
    // The statuses with a text of their own put the error description in brackets on the last
    // line; 500 adds the body before it, or a sentence saying there was none. 470 and 0 have no
    // such text, so the description alone is the message.
    const Case cases[] = {
        {400, {}, "Bad request", "Your version of Zarnel may be outdated. Please contact support.\n(boom)", {}},
        {401, {}, "Unauthorized user", "The provided account information is invalid. Please login again.\n(boom)", 401},
        {403, {}, "Fobidden", "The operation is not permitted. You may not have a proper permission.\n(boom)", 403},
        {408,
         {},
         "Request timeout",
         "Server didn't respond for long time. Server is offline or you may have a network problem.\n(boom)",
         {}},
        {500, {}, "Internal server error", "Please contact support.\nNo reponse data returned\n(boom)", {}},
        {500, "disk full", "Internal server error", "Please contact support.\ndisk full\n(boom)", {}},
        {470, {}, "Failed", "boom", 470},
        {0, {}, "Failed", "boom", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ZNCloudResponse response;
        response.status = c.status;
        response.body = c.body;
        response.errorDescription = d;
        const ZNCloudRequests::FailureMessages m = ZNCloudRequests::alertMessagesOfDefaultFailure(response);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.message, c.message);
        EXPECT_EQ(m.status, c.kept);
    }
}

TEST(CloudRequests, AConflictBodyMustBeADictionary)
{
    QStringList messages;
    const std::optional<QVariantMap> project =
        ZNCloudRequests::responseJSONObjectFromBody(R"({"project":{"cloudUuid":"p1"}})", &messages);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->value("project").toMap().value("cloudUuid").toString(), QStringLiteral("p1"));

    EXPECT_FALSE(ZNCloudRequests::responseJSONObjectFromBody("[1,2]", &messages));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0), QStringLiteral("Failed to download"));
    EXPECT_EQ(messages.at(1), QStringLiteral("Data downloaded but corrupted. ([1,2])"));

    EXPECT_FALSE(ZNCloudRequests::responseJSONObjectFromBody("{\"proj", &messages));
    EXPECT_TRUE(messages.at(1).startsWith(QStringLiteral("Data downloaded but corrupted. (")));

    // After three failures with the same list it still holds two texts, so a failure replaces what
    // the last one left.
    EXPECT_FALSE(ZNCloudRequests::responseJSONObjectFromBody({}, &messages));
    EXPECT_EQ(messages, QStringList({QStringLiteral("Failed to download"), QStringLiteral("No data from cloud.")}));
}

TEST(CloudRequests, AnswersLoseTheirNullsAtEveryDepth)
{
    // A QVariant holding nullptr is what Qt makes of a JSON null. In a dictionary the key goes
    // with its null; in a list the later items move up, so {null, 2} becomes {2}.
    const QVariantMap answer{{"a", QVariant::fromValue(nullptr)},
                             {"b", QVariantMap{{"c", QVariant::fromValue(nullptr)}, {"d", 1}}},
                             {"e", QVariantList{QVariant::fromValue(nullptr), 2}}};
    const QVariantMap refined = ZNCloudRequests::refinedResponseObject(answer).toMap();
    EXPECT_FALSE(refined.contains("a"));
    EXPECT_EQ(refined.value("b").toMap(), (QVariantMap{{"d", 1}}));
    EXPECT_EQ(refined.value("e").toList(), (QVariantList{2}));
    EXPECT_FALSE(ZNCloudRequests::refinedResponseObject(QVariant::fromValue(nullptr)).isValid());
}

TEST(CloudRequests, TokenExpiryComesFromThePayload)
{
    // Base64url drops the padding: a payload of 14 characters needs "==" again.
    const QString padded = base64Url(R"({"exp":12})");
    ASSERT_EQ(padded.size(), 14);
    // Twelve seconds after the epoch is far from the fallback of a day after kNow, so a match
    // shows that the payload was read.
    EXPECT_EQ(ZNCloudRequests::expiryDateFromJWT(QStringLiteral("h.") + padded + QStringLiteral(".s"), kNow),
              QDateTime::fromSecsSinceEpoch(12, Qt::UTC));

    struct Case {
        QString token;
        QDateTime expected;
    };
    // Failures give two different dates. Without three parts, or with a middle that is not base64,
    // a token counts as valid for a day from kNow; a payload that decodes but holds no usable exp
    // gives the epoch, long past. 1e300 fits a double but no 64-bit integer, so the number has to
    // be checked before it is converted.
    const Case cases[] = {
        {QStringLiteral("h.") + base64Url(R"({"exp":1704153600,"sub":"ann"})") + QStringLiteral(".s"),
         QDateTime::fromSecsSinceEpoch(1704153600, Qt::UTC)},
        {QStringLiteral("only.two"), kNow.addSecs(86400)},
        {QStringLiteral("h.!!!.s"), kNow.addSecs(86400)},
        {QStringLiteral("h.") + base64Url(R"({"sub":"ann"})") + QStringLiteral(".s"),
         QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
        {QStringLiteral("h.") + base64Url("not json") + QStringLiteral(".s"),
         QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
        // The last second a date holds, and numbers past it, which count as no expiry.
        {QStringLiteral("h.") + base64Url(R"({"exp":253402300799})") + QStringLiteral(".s"),
         QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {QStringLiteral("h.") + base64Url(R"({"exp":1e300})") + QStringLiteral(".s"),
         QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
        {QStringLiteral("h.") + base64Url(R"({"exp":-1e300})") + QStringLiteral(".s"),
         QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
        {QStringLiteral("h.") + base64Url(R"({"exp":1e400})") + QStringLiteral(".s"),
         QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        EXPECT_EQ(ZNCloudRequests::expiryDateFromJWT(c.token, kNow), c.expected);
    }
}

TEST(CloudRequests, RefreshIsReservedHalfAnHourBeforeTheRefreshTokenEnds)
{
    // Ten days less half an hour would be 862200 seconds; the delay is held at 82800, which is 23
    // hours.
    EXPECT_EQ(ZNCloudRequests::refreshDelay(kNow.addDays(10), kNow), 82800.0);
    EXPECT_EQ(ZNCloudRequests::refreshDelay(kNow.addSecs(3600), kNow), 1800.0);
    // Exactly half an hour left means refresh at once, a delay of 0.0. With twenty minutes left
    // the result is an empty value, which is not the same as zero.
    EXPECT_EQ(ZNCloudRequests::refreshDelay(kNow.addSecs(1800), kNow), 0.0);
    EXPECT_FALSE(ZNCloudRequests::refreshDelay(kNow.addSecs(20 * 60), kNow));

    // A token needs more than 120 seconds left to count as valid, so 120 itself fails and 121
    // passes; a null token fails even with a day left.
    EXPECT_FALSE(ZNCloudRequests::isValidityTokenValid(QStringLiteral("t"), kNow.addSecs(119), kNow));
    EXPECT_FALSE(ZNCloudRequests::isValidityTokenValid(QStringLiteral("t"), kNow.addSecs(120), kNow));
    EXPECT_TRUE(ZNCloudRequests::isValidityTokenValid(QStringLiteral("t"), kNow.addSecs(121), kNow));
    EXPECT_FALSE(ZNCloudRequests::isValidityTokenValid(QString(), kNow.addDays(1), kNow));
}

} // namespace
} // namespace zn::test
