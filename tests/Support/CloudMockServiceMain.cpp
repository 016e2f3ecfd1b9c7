// The cloud mock as a program, for trying the application by hand: it prints its root address
// and writes the certificate authority to trust (PEM) to the file given as first argument.
// Users: "ann" / "pw-ann" with the multi-factor code 123456, "bo" / "pw-bo" without. Given a
// movie with its frame rate and length, every project streams it, with the waveform answer of
// the optional last file.

#include "Support/CloudMockService.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s <ca-file.pem> [<movie> <fps> <duration-ms> [<waveform.json>]]\n", argv[0]);
        return 2;
    }
    zn::test::CloudMockService service;
    service.setClock(QDateTime::currentSecsSinceEpoch());
    service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", true, "123456"});
    service.addUser("bo", {"pw-bo", "u-bo", "Bo", "Ek", false, ""});
    if (argc >= 5) {
        zn::test::CloudMockService::Media media;
        QFile movie(QString::fromLocal8Bit(argv[2]));
        if (!movie.open(QIODevice::ReadOnly))
            return 1;
        media.movie = movie.readAll();
        media.decodedFile = QFileInfo(movie).fileName().toStdString();
        media.fps = QByteArray(argv[3]).toDouble();
        media.durationMs = QByteArray(argv[4]).toLongLong();
        if (argc == 6) {
            QFile waveform(QString::fromLocal8Bit(argv[5]));
            if (!waveform.open(QIODevice::ReadOnly))
                return 1;
            media.waveform = waveform.readAll();
        }
        service.setMedia({}, std::move(media));
    }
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
