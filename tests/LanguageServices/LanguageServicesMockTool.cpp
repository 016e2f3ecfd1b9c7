// The translation and voice mocks as a program of their own, for trying the application against
// them by hand: prints the two roots, writes the certificate authority to the path given and
// serves until it is stopped.
#include "Support/LanguageServiceMocks.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: LanguageServicesMockTool <certificate-authority.pem>\n";
        return 2;
    }
    zn::test::TranslationServiceMock translation;
    zn::test::VoiceServiceMock voice;
    const auto person = [](const char* id, const char* title, const char* description) {
        return QJsonObject { { "id", id }, { "title", title }, { "description", description },
            { "preferredVersion",
                QJsonObject { { "version", 1 }, { "supportedSSMLFeatures", QJsonObject { { "prosodyDuration", true } } } } } };
    };
    for (const char* code : { "en", "en-US", "fr", "fr-FR" })
        voice.voices.insert(QString::fromLatin1(code),
            QJsonArray { person("v1", "Rita", "Warm, middle-aged"), person("v2", "Paul", "Deep and calm"),
                person("v3", "Lea", "Young, bright") });
    if (!translation.start() || !voice.start())
        return 1;
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    for (const QSslCertificate& certificate : translation.server.trustedCertificates() + voice.server.trustedCertificates())
        out.write(certificate.toPem());
    out.close();
    QTextStream(stdout) << "translation " << translation.root() << "\nvoice " << voice.address() << "\n" << Qt::flush;
    return app.exec();
}
