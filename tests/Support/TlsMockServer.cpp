/*
 * Runs an httplib HTTPS server on a thread of its own and lets a test watch and upset its traffic.
 * Building the object makes a throwaway authority and a server certificate signed by it; start()
 * then binds a port and listens. A request first meets the pre-routing handler, which logs it and
 * takes a waiting fault, then its route, then the post-routing handler, which completes the log
 * entry. The test's thread and the server's threads share the log, the fault and the wait flags
 * under one mutex, and stop() wakes waiting requests before it joins the thread.
 */
#include "Support/TlsMockServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <thread>
#include <unordered_map>

namespace zn::test {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Each server makes two of these, one for its authority and one for itself; elliptic-curve keys
// are quick to generate, so tests can afford that.
Key makeKey()
{
    return Key(EVP_EC_gen("P-256"));
}

// The context tells OpenSSL which certificates are subject and issuer, for values that refer to
// them. X509_add_ext stores a copy, so the extension made here is still ours to free.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for name, signed by the issuer (itself when null), valid for a day around now.
Cert makeCertificate(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool authority, long serial)
{
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // A self-signed certificate takes its own subject as issuer, so the subject's name must be
    // filled in before this line.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer ? issuer : cert.get();
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host they connect to against these names, so the address that url()
        // uses has to be among them.
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields above; a later change would
    // make it invalid.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

QSslCertificate toQt(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // data points into the BIO's own memory, so the bytes are copied into the QByteArray before
    // the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    QSslCertificate certificate(QByteArray(data, static_cast<int>(size)), QSsl::Pem);
    BIO_free(bio);
    return certificate;
}

} // namespace

// Member order matters here: the authority's key and certificate must exist before the server
// certificate they sign, and that one before the server that is constructed from it.
struct TlsMockServer::Impl {
    Key caKey = makeKey();
    Cert ca = makeCertificate("Zarnel Test CA", caKey.get(), nullptr, nullptr, true, 1);
    Key serverKey = makeKey();
    Cert serverCert = makeCertificate("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), false, 2);
    httplib::SSLServer server{serverCert.get(), serverKey.get()};
    std::thread thread;

    mutable std::mutex mutex; // guards the three below
    std::vector<MockRequest> log;
    // The log entry of each request being handled: its body is read after the entry is made.
    std::unordered_map<const httplib::Request*, std::size_t> entries;
    Fault fault;
    bool stopping = false;
    int releases = 0; // how many times releaseHeld() was called
    std::condition_variable stopped; // also told of releases
};

TlsMockServer::TlsMockServer() : m_impl(std::make_unique<Impl>())
{
    // Only the authority is handed out, not the server certificate: a client has to check the
    // signature to accept the server.
    m_trusted = {toQt(m_impl->ca.get())};
    // One request a connection: the worker of a connection kept alive waits out its idle time (5 s)
    // before a stop can end, and every test would pay it at its end.
    m_impl->server.set_keep_alive_max_count(1);
    // Runs once the request has been dealt with, when its body is there to copy. Erasing the entry
    // matters because the key is an address, which a later request may have again.
    m_impl->server.set_post_routing_handler([impl = m_impl.get()](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(impl->mutex);
        const auto found = impl->entries.find(&request);
        if (found == impl->entries.end())
            return;
        impl->log[found->second].body = request.body;
        impl->entries.erase(found);
    });
    m_impl->server.set_pre_routing_handler([impl = m_impl.get()](const httplib::Request& request,
                                                                 httplib::Response& response) {
        Fault fault;
        int releasedBefore = 0; // a release from the moment the request is in the log lets it go
        {
            const std::lock_guard lock(impl->mutex);
            releasedBefore = impl->releases;
            MockRequest logged{request.method, request.path, {}, request.body, {}};
            const auto queryStart = request.target.find('?');
            if (queryStart != std::string::npos)
                logged.query = request.target.substr(queryStart + 1);
            for (const auto& [name, value] : request.headers)
                logged.headers.emplace_back(name, value);
            // The position is noted before the push, so it is that of the new entry. An index
            // stays right when the vector grows and moves its elements, as a pointer would not.
            impl->entries[&request] = impl->log.size();
            impl->log.push_back(std::move(logged));
            // The swap leaves a default Fault of kind None behind, so a fault strikes once. One
            // meant for another path stays armed: with "/b" set, a request to "/a" passes and the
            // next to "/b" takes it.
            if (impl->fault.path.empty() || impl->fault.path == request.path)
                std::swap(fault, impl->fault);
        }
        switch (fault.kind) {
        case Fault::Kind::None:
            return httplib::Server::HandlerResponse::Unhandled;
        case Fault::Kind::Stall: {
            // The lock is taken anew, after the logging block has let go of it; the wait gives it
            // up while sleeping, so other requests and requestLog() go on.
            std::unique_lock lock(impl->mutex);
            impl->stopped.wait(lock, [impl] { return impl->stopping; });
            response.status = 503;
            return httplib::Server::HandlerResponse::Handled;
        }
        case Fault::Kind::Hold: {
            // Compares counts instead of reading a flag, so a release frees only requests logged
            // before it: one logged at count 2 goes on at 3, while one logged at 3 waits for 4.
            std::unique_lock lock(impl->mutex);
            impl->stopped.wait(lock,
                               [impl, releasedBefore] { return impl->stopping || impl->releases != releasedBefore; });
            return httplib::Server::HandlerResponse::Unhandled;
        }
        case Fault::Kind::DropConnection:
            // Announces 1 MiB but delivers 12 bytes: the first call, at offset 0, writes the
            // opening of a JSON object, and the second, at offset 12, gives up.
            response.set_content_provider(1 << 20, "application/json",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0)
                                                  return false; // ends the connection half-way
                                              static const std::string start = "{\"partial\": ";
                                              sink.write(start.data(), start.size());
                                              return true;
                                          });
            return httplib::Server::HandlerResponse::Handled;
        case Fault::Kind::RedirectTo:
            response.set_redirect(fault.target.toString().toStdString(), 302);
            return httplib::Server::HandlerResponse::Handled;
        case Fault::Kind::HugeBody:
            // Called again until the announced size is sent, in blocks of at most 64 KiB, so no
            // large buffer is needed: 100000 bytes go out as 65536 and then 34464.
            response.set_content_provider(static_cast<size_t>(fault.bytes), "application/octet-stream",
                                          [](size_t, size_t length, httplib::DataSink& sink) {
                                              static const std::string block(64 * 1024, 'x');
                                              sink.write(block.data(), std::min(length, block.size()));
                                              return true;
                                          });
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

TlsMockServer::~TlsMockServer()
{
    stop();
}

// Call before start(): the server's threads read the routes and no lock is taken here. A method
// other than these five registers nothing.
void TlsMockServer::route(const std::string& method, const std::string& pattern, Handler handler)
{
    if (method == "GET")
        m_impl->server.Get(pattern, std::move(handler));
    else if (method == "POST")
        m_impl->server.Post(pattern, std::move(handler));
    else if (method == "PUT")
        m_impl->server.Put(pattern, std::move(handler));
    else if (method == "DELETE")
        m_impl->server.Delete(pattern, std::move(handler));
    else if (method == "PATCH")
        m_impl->server.Patch(pattern, std::move(handler));
}

bool TlsMockServer::start()
{
    if (!m_impl->server.is_valid())
        return false;
    // Binding on the calling thread makes the port known, and a failure visible, before the
    // listening thread exists.
    m_port = m_impl->server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
    // A stop that comes before the loop runs is not seen by it, and the loop would then wait for
    // connections for ever: a server is started only once it listens.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!m_impl->server.is_running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_impl->server.is_running();
}

// May be called more than once, and after a failed start(), since the thread is joined only if
// joinable. The flag is set under the mutex so that a waiting handler cannot miss it between its
// check and its sleep; without the wake-up, a stalled request would keep the join from ending.
void TlsMockServer::stop()
{
    {
        const std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->stopped.notify_all();
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

QUrl TlsMockServer::url(const QString& pathAndQuery) const
{
    // The path goes in last, so a percent escape in it, such as %20, is not taken for a place
    // marker.
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

QList<QSslCertificate> TlsMockServer::untrustedCertificates()
{
    // Made once per process and shared by later calls; its key is dropped as soon as the
    // certificate is converted.
    static const QList<QSslCertificate> other = [] {
        Key key = makeKey();
        Cert ca = makeCertificate("Zarnel Untrusted CA", key.get(), nullptr, nullptr, true, 7);
        return QList<QSslCertificate>{toQt(ca.get())};
    }();
    return other;
}

// One fault can wait at a time: a second call replaces a fault not yet taken, and a default Fault
// clears it.
void TlsMockServer::failNext(Fault fault)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->fault = std::move(fault);
}

void TlsMockServer::releaseHeld()
{
    {
        const std::lock_guard lock(m_impl->mutex);
        ++m_impl->releases;
    }
    m_impl->stopped.notify_all();
}

// Returns a copy, so the caller can read it while requests are still being added. The body of a
// request still in progress may not be filled in yet.
std::vector<MockRequest> TlsMockServer::requestLog() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

} // namespace zn::test
