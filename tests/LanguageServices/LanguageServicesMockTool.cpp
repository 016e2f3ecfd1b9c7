// The translation and voice mocks as a program of their own, for trying the application against
// them by hand: prints the two roots, writes the certificate authority to the path given and
// serves until it is stopped. With "--project PATH" it writes a project of twenty English lines
// with French to fill instead.
#include "Document/Document.h"
#include "Document/ZNDocumentStore.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/LanguageServiceMocks.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Builds the project in memory, saves it to the path and returns the exit code for the process: 0
// when the save succeeded, 1 otherwise.
int writeProject(const QString& path)
{
    // The settings live in a temporary directory, so a run leaves the user's own untouched. The
    // document holds a pointer to them, which is why both are declared before it.
    QTemporaryDir dir;
    zn::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    zn::Document document(&defaults);
    document.findOrCreateProject();
    zn::ObjectContext& context = *document.managedObjectContext();
    zn::ZNLanguage* english = zn::ZNLanguage::languageWithCode(QStringLiteral("en"), &context);
    zn::ZNLanguage* french = zn::ZNLanguage::languageWithCode(QStringLiteral("fr"), &context);
    english->setName(QStringLiteral("English"));
    english->setIsDefault(true);
    french->setName(QStringLiteral("French"));
    auto* scene = context.insert<zn::ZNScene>();
    scene->setProject(document.project());
    scene->setName(QStringLiteral("Harbour"));
    scene->setStart(0.0);
    const char* texts[] = {"Good morning",
                           "Is the boat ready",
                           "Not yet",
                           "We leave at noon",
                           "Bring the maps",
                           "Where is the captain",
                           "On the bridge",
                           "Tell him we are late",
                           "The wind is rising",
                           "Hold the rope",
                           "Watch your step",
                           "Thank you",
                           "Any news from shore",
                           "None at all",
                           "Keep an eye out",
                           "I will",
                           "Lights ahead",
                           "Slow down",
                           "We made it",
                           "Welcome home"};
    // Starts are three apart: the first line is at 1.0 and the twentieth at 1.0 + 19 x 3.0 = 58.0.
    double start = 1.0;
    int number = 0;
    for (const char* text : texts) {
        // Speakers alternate by the parity of the counter, beginning with Ann at 0. The lookup
        // finds an existing name again, so the twenty lines share two characters.
        zn::ZNCharacter* who = zn::ZNCharacter::findOrCreateCharacterWithName(
            number++ % 2 ? QStringLiteral("Bob") : QStringLiteral("Ann"), &context);
        auto* line =
            zn::ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(who, scene, start, QString::fromLatin1(text));
        zn::ZNSpokenLine::spokenLine(QString::fromLatin1(text), line, 2.0, english);
        // The French text is left empty on purpose: it is what a translation run is meant to fill.
        zn::ZNSpokenLine::spokenLine(QString(), line, 2.0, french);
        start += 3.0;
    }
    // Failure is assumed until the callback reports success.
    int result = 1;
    bool finished = false;
    // The callback writes to result and finished by reference, so this function must not return
    // before it has run; the event loop below sees to that.
    document.store().writeSafelyToURL(path, zn::ZNDocumentStore::typeNameForPath(path),
                                      zn::ZNDocumentStore::SaveOperation::SaveTo,
                                      [&](bool ok, const zn::ZNError& error) {
                                          result = ok ? 0 : 1;
                                          finished = true;
                                          if (!ok)
                                              QTextStream(stderr) << error.message << "\n";
                                          QCoreApplication::quit();
                                      });
    // The save may report before the call above returns. The quit in the callback then comes too
    // early to have an effect, and entering the loop regardless would wait for ever.
    if (!finished)
        QCoreApplication::exec();
    return result;
}

} // namespace

// Exit codes: 2 for a missing argument, 1 when the server cannot start or the certificate file
// cannot be opened, otherwise that of the event loop or of writeProject.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--project")
        return writeProject(QString::fromLocal8Bit(argv[2]));
    if (argc < 2) {
        QTextStream(stderr) << "usage: LanguageServicesMockTool <certificate-authority.pem>\n";
        return 2;
    }
    // One server, so one authority to trust.
    zn::test::VoiceServiceMock voice;
    // Receives the voice mock's server instead of using one of its own, so both services answer
    // under the same certificate. The voice mock has to be declared first, since it must outlive
    // this pointer to its server.
    zn::test::TranslationServiceMock translation(&voice.server);
    // Builds one entry of the voice list as JSON, with version 1 as the preferred version and
    // prosodyDuration marked as supported.
    const auto person = [](const char* id, const char* title, const char* description) {
        return QJsonObject{
            {"id", id},
            {"title", title},
            {"description", description},
            {"preferredVersion",
             QJsonObject{{"version", 1}, {"supportedSSMLFeatures", QJsonObject{{"prosodyDuration", true}}}}}};
    };
    // The same three voices are offered for each code, with and without a region, so a request for
    // "fr" finds as many as one for "fr-FR".
    for (const char* code : {"en", "en-US", "fr", "fr-FR"})
        voice.voices.insert(QString::fromLatin1(code),
                            QJsonArray{person("v1", "Rita", "Warm, middle-aged"), person("v2", "Paul", "Deep and calm"),
                                       person("v3", "Lea", "Young, bright")});
    if (!voice.start())
        return 1;
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    // The certificates are written one after another into a single PEM file, which is a valid form
    // for a list of authorities.
    for (const QSslCertificate& certificate : voice.server.trustedCertificates())
        out.write(certificate.toPem());
    // The file is closed before the addresses are printed, so whoever waits for that output finds
    // the file complete.
    out.close();
    // Flushed before the event loop starts, so that a reader at the other end of a pipe gets the
    // addresses while the program is still running.
    QTextStream(stdout) << "translation " << translation.root() << "\nvoice " << voice.address() << "\n" << Qt::flush;
    return app.exec();
}
