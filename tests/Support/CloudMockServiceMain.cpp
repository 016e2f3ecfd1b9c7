// The cloud mock as a program, for trying the application by hand: it prints its root address
// and writes the certificate authority to trust (PEM) to the file given as first argument.
// Users: "ann" / "pw-ann" with the multi-factor code 123456, "bo" / "pw-bo" without.

#include "Support/CloudMockService.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <ca-file.pem>\n", argv[0]);
        return 2;
    }
    zn::test::CloudMockService service;
    service.setClock(QDateTime::currentSecsSinceEpoch());
    service.addUser("ann", { "pw-ann", "u-ann", "Ann", "Lee", true, "123456" });
    service.addUser("bo", { "pw-bo", "u-bo", "Bo", "Ek", false, "" });
    if (!service.start())
        return 1;
    QFile ca(QString::fromLocal8Bit(argv[1]));
    if (!ca.open(QIODevice::WriteOnly))
        return 1;
    for (const QSslCertificate& certificate : service.server().trustedCertificates())
        ca.write(certificate.toPem());
    ca.close();
    QTextStream(stdout) << service.root() << Qt::endl;
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
