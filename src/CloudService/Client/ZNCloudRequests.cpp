/*
 * Builds the addresses of cloud requests and turns their answers into null-free data, messages for
 * the user and token times. The functions keep no state and take the current time as an argument,
 * so a caller decides what "now" is. A failed answer goes either to responseJSONObjectFromBody(),
 * when its body should hold a dictionary, or to alertMessagesOfDefaultFailure(), which picks the
 * text by status.
 */
#include "CloudService/Client/ZNCloudRequests.h"

#include "Common/Utilities/NullRemoval.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace zn::ZNCloudRequests {

namespace {

QString requestText(const char* key)
{
    return QCoreApplication::translate("ZNCloudService", key);
}

// What a failed answer's body says to a person: a JSON "message" or "error", or a short line of
// plain text; a web page or anything long is no message.
QString serverMessageOf(const QByteArray& body)
{
    const QByteArray trimmed = body.trimmed();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(trimmed, &error);
    if (error.error == QJsonParseError::NoError && json.isObject()) {
        // "message" wins over "error". An object with neither gives no message at all instead of
        // falling through to the plain-text branch, so its raw JSON is not shown to the user.
        for (const char* key : {"message", "error"}) {
            const QJsonValue value = json.object().value(QLatin1String(key));
            if (value.isString() && !value.toString().trimmed().isEmpty())
                return value.toString().trimmed().left(300);
        }
        return {};
    }
    // Bytes that are not valid UTF-8 decode to the replacement character, which the test below
    // uses to turn binary data away.
    const QString text = QString::fromUtf8(trimmed);
    if (text.isEmpty() || text.size() > 300 || text.startsWith(u'<') || text.contains(u'\n') ||
        text.contains(QChar::ReplacementCharacter))
        return {};
    return text;
}

} // namespace

QUrl fullAPIURL(const QString& apiBase, const QString& path, const QList<QPair<QString, QString>>& params)
{
    // Slashes at the joint are stripped on both sides and one is put back: "api/" and
    // "/project/sync" give "api/project/sync".
    QString address = apiBase;
    while (address.endsWith(u'/'))
        address.chop(1);
    QString tail = path;
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    QUrl url(address + u'/' + tail);
    if (!params.isEmpty()) {
        // Every pair written out, also with an empty value; everything but the unreserved
        // characters percent-encoded.
        QStringList pairs;
        for (const auto& [key, value] : params)
            pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
        // The pairs are already encoded ("a&b" became "a%26b"), so strict mode takes them as they
        // stand.
        url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    }
    return url;
}

QString projectPath(const QString& id, const QString& action)
{
    // Both markers must be filled by one arg() call. An id "a/b" is encoded as "a%2Fb", and a
    // second, chained arg() would take its "%2" for the marker of the action.
    return QStringLiteral("project/%1/%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(id)), action);
}

QVariant refinedResponseObject(const QVariant& object)
{
    if (!object.isValid() || object.isNull() || object.typeId() == QMetaType::Nullptr)
        return {};
    if (object.typeId() == QMetaType::QVariantMap)
        return nullRemovedDictionary(object.toMap());
    if (object.typeId() == QMetaType::QVariantList)
        return nullRemovedArray(object.toList());
    return object;
}

std::optional<QVariantMap> responseJSONObjectFromBody(const QByteArray& body, QStringList* outErrorMessages)
{
    if (body.isEmpty()) {
        if (outErrorMessages)
            *outErrorMessages = {requestText("Failed to download"), requestText("No data from cloud.")};
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body, &error);
    if (json.isObject())
        return json.object().toVariantMap();
    if (outErrorMessages) {
        // Valid JSON that is no object, such as an array, has no parse error to report, so its
        // compact text goes into the message instead.
        const QString parsed = error.error != QJsonParseError::NoError
                                   ? error.errorString()
                                   : QString::fromUtf8(json.toJson(QJsonDocument::Compact));
        *outErrorMessages = {requestText("Failed to download"),
                             requestText("Data downloaded but corrupted. (%1)").arg(parsed)};
    }
    return std::nullopt;
}

// The rows for 401, 403 and the default keep the status; 400, 408 and 500 leave it unset. An
// answer without HTTP status lands in the default row, with status 0 and the bare description as
// its message.
FailureMessages alertMessagesOfDefaultFailure(const ZNCloudResponse& response)
{
    const QString description = response.errorDescription;
    const QString detail = QStringLiteral("\n(%1)").arg(description);
    switch (response.status) {
    case 400:
        return {requestText("Bad request"),
                requestText("Your version of Zarnel may be outdated. Please contact support.") + detail,
                {}};
    case 401:
        return {requestText("Unauthorized user"),
                requestText("The provided account information is invalid. Please login again.") + detail, 401};
    case 403:
        return {requestText("Fobidden"),
                requestText("The operation is not permitted. You may not have a proper permission.") + detail, 403};
    case 408:
        return {
            requestText("Request timeout"),
            requestText("Server didn't respond for long time. Server is offline or you may have a network problem.") +
                detail,
            {}};
    case 500: {
        const QString said = serverMessageOf(response.body);
        const QString body = response.body.trimmed().isEmpty() ? requestText("No reponse data returned")
                             : said.isEmpty()                  ? requestText("The server's answer held no message.")
                                                               : said;
        return {requestText("Internal server error"),
                requestText("Please contact support.") + QStringLiteral("\n%1\n(%2)").arg(body, description),
                {}};
    }
    default:
        return {requestText("Failed"), description, response.status};
    }
}

FailureMessages projectGoneMessages(const QString& name)
{
    const QString what =
        name.trimmed().isEmpty() ? requestText("The project") : QStringLiteral("\u201c%1\u201d").arg(name.trimmed());
    return {requestText("The project is no longer on the cloud"),
            requestText("%1 was removed from Zarnel Cloud, or your account can no longer open it.").arg(what), 404};
}

QDateTime expiryDateFromJWT(const QString& token, const QDateTime& now)
{
    // A token is three parts joined by dots, and the middle one is the payload.
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return now.addSecs(86400);
    QByteArray payload = parts.at(1).toLatin1();
    // Base64 needs a length divisible by four, while tokens leave the padding out: 22 characters
    // get two "=" here.
    while (payload.size() % 4 != 0)
        payload.append('=');
    payload.replace('-', '+').replace('_', '/');
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return now.addSecs(86400);
    const QJsonDocument json = QJsonDocument::fromJson(*decoded);
    const QVariant exp = json.isObject() ? json.object().value(QStringLiteral("exp")).toVariant() : QVariant();
    // A payload that is no JSON object, or an "exp" that is no number, gives 0 and so the start of
    // 1970, which is long past.
    const double seconds = exp.isValid() ? exp.toDouble() : 0.0;
    // An expiry past what a date holds, or no finite number, counts as none, as without "exp":
    // the token is already past. Cast to milliseconds, such a number fits no integer.
    constexpr double kLatestSeconds = 253402300799.0; // 9999-12-31 23:59:59 UTC
    if (!std::isfinite(seconds) || std::abs(seconds) > kLatestSeconds)
        return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0), Qt::UTC);
}

std::optional<double> refreshDelay(const QDateTime& refreshTokenExpiry, const QDateTime& now)
{
    // An expiry two hours ahead gives 7200 - 1800 = 5400 seconds; one seven days ahead gives
    // 603000, cut to 82800. Twenty minutes ahead gives -600 and so none, while exactly half an
    // hour gives 0, which still counts as a delay.
    const double delay = std::min((now.msecsTo(refreshTokenExpiry) - 1800 * 1000) / 1000.0, 82800.0);
    if (delay < 0)
        return std::nullopt;
    return delay;
}

bool isValidityTokenValid(const QString& token, const QDateTime& expiry, const QDateTime& now)
{
    // The comparison is strict: a proof with exactly 120 seconds left is no longer offered.
    return !token.isEmpty() && expiry.isValid() && expiry > now.addSecs(120);
}

} // namespace zn::ZNCloudRequests
