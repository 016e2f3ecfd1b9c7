#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace zn {

inline constexpr const char* kZNCloudErrorDomain = "com.zarnel.cloudError";

// One answer of the cloud service as the operations see it: the parsed, null-free JSON of a
// successful answer, or the status and raw body of a failed one (status 0: no HTTP answer).
struct ZNCloudResponse {
    bool success = false;
    int status = 0;
    QVariant answer;
    QByteArray body;
    // Why it failed; never holds an address's query, a token or a password.
    QString errorDescription;

    bool hasHttpAnswer() const { return status != 0; }
};

// The request conventions every cloud operation shares.
namespace ZNCloudRequests {

// The API base with the path appended as further components, and the parameters as a
// percent-encoded query (a value the server gave may hold "&" or "=").
QUrl fullAPIURL(const QString& apiBase, const QString& path, const QList<QPair<QString, QString>>& params = {});

// "project/<id>/<action>" with the identifier percent-encoded as one path segment.
QString projectPath(const QString& id, const QString& action);

// Null values removed at every depth; a null answer becomes an invalid variant.
QVariant refinedResponseObject(const QVariant& object);

// The JSON dictionary a failed answer carries (a 409 brings the cloud's project this way); none,
// with the messages to show, when its body is missing or is not a dictionary.
std::optional<QVariantMap> responseJSONObjectFromBody(const QByteArray& body, QStringList* outErrorMessages);

// Title and message of a failed request by its status; status is set for the rows that keep it.
struct FailureMessages {
    QString title;
    QString message;
    std::optional<int> status;
};
FailureMessages alertMessagesOfDefaultFailure(const ZNCloudResponse& response);
// A request about one project answered 404: the service no longer has it. name may be empty.
FailureMessages projectGoneMessages(const QString& name);

// When a JSON Web Token expires, from its payload's "exp": a token that cannot be decoded lasts
// a day from now; a payload without "exp" has expired already.
QDateTime expiryDateFromJWT(const QString& token, const QDateTime& now);

// Seconds until the tokens should be refreshed (half an hour before the refresh token expires,
// at most 23 hours ahead); none when that moment has passed.
std::optional<double> refreshDelay(const QDateTime& refreshTokenExpiry, const QDateTime& now);

// A stored multi-factor proof is offered only while it has more than two minutes to live.
bool isValidityTokenValid(const QString& token, const QDateTime& expiry, const QDateTime& now);

} // namespace ZNCloudRequests
} // namespace zn
