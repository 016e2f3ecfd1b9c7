#pragma once
// An HTTPS server on 127.0.0.1 standing in for an outside service in tests. Its certificate is
// made at start, signed by a certificate authority made for it alone: a client trusts it only
// when given trustedCertificates(). Handlers run on the server's threads.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace zn::test {

struct MockRequest {
    std::string method;
    std::string path; // without the query
    std::string query; // as sent
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class TlsMockServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // A fault applied to the next request only, whatever its path.
    struct Fault {
        // Hold: the request waits, read but unanswered, until releaseHeld(); then its route answers.
        enum class Kind { None, Stall, DropConnection, RedirectTo, HugeBody, Hold } kind = Kind::None;
        QUrl target; // RedirectTo
        qint64 bytes = 0; // HugeBody: announced and sent
        std::string path; // only the next request to this path takes it; empty: the next request
    };

    TlsMockServer();
    ~TlsMockServer();
    TlsMockServer(const TlsMockServer&) = delete;
    TlsMockServer& operator=(const TlsMockServer&) = delete;

    void route(const std::string& method, const std::string& pattern, Handler handler);
    // Starts listening on a free port of 127.0.0.1; false when it cannot.
    bool start();
    void stop();

    int port() const { return m_port; }
    QUrl url(const QString& pathAndQuery) const;
    // The authority that signed this server's certificate.
    QList<QSslCertificate> trustedCertificates() const { return m_trusted; }
    // An authority that signed nothing here: a client trusting only it refuses the server.
    static QList<QSslCertificate> untrustedCertificates();

    void failNext(Fault fault);
    // Lets the requests held so far go on to their routes.
    void releaseHeld();
    std::vector<MockRequest> requestLog() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    QList<QSslCertificate> m_trusted;
};

} // namespace zn::test
