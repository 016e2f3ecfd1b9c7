/*
 * Sets up what the translation tests share: a document with a project, two languages and a scene,
 * and a mock that stands in for both services. SetUp starts the mock before writing its address
 * into the fixture's own defaults and into the process-wide ones; TearDown takes back the
 * process-wide settings, which would otherwise reach later tests. Tests then add lines, run
 * blocking calls through onWorker and read the mock's request log.
 */
#pragma once

#include "Document/Document.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/LanguageServiceMocks.h"
#include "Support/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace zn::test {

// Runs work on a thread of its own while the main loop turns, as a task's worker does.
template <typename Work> auto onWorker(Work work)
{
    // An optional, so the result type needs no default constructor; the worker fills it in place.
    std::optional<decltype(work())> result;
    QThread* thread = QThread::create([&] { result.emplace(work()); });
    thread->start();
    // EXPECT and not ASSERT: the thread refers to locals of this frame, so it must still be joined
    // below when the time runs out.
    EXPECT_TRUE(runUntil([&] { return thread->isFinished(); }, 30000));
    thread->wait();
    delete thread;
    return std::move(*result);
}

// A project in English (default) and French on a document, and the translation mocks as the
// services' roots.
class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs what earlier tests left in the event queue before this one begins.
        drainEvents();
        ASSERT_TRUE(mock.start());
        languageservices::setTrustedCertificates(mock.server.trustedCertificates());
        // Code under test may read the defaults it was given or the standard ones, so both must
        // lead to the mock.
        for (UserDefaults* d : {&defaults, &UserDefaults::standard()}) {
            d->setString(QLatin1String(kZNGoogleTranslationAPIRootKey), mock.root());
            d->setString(QLatin1String(kZNXL8APIRootKey), mock.root());
        }
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The project must exist before the scene is attached to it below.
        document.findOrCreateProject();
        english = ZNLanguage::languageWithCode(QStringLiteral("en"), &context());
        french = ZNLanguage::languageWithCode(QStringLiteral("fr"), &context());
        english->setName(QStringLiteral("English"));
        french->setName(QStringLiteral("French"));
        scene = context().insert<ZNScene>();
        scene->setProject(document.project());
        scene->setName(QStringLiteral("One"));
        scene->setStart(0.0);
    }
    void TearDown() override
    {
        languageservices::setTrustedCertificates({});
        UserDefaults::standard().removeObject(QLatin1String(kZNGoogleTranslationAPIRootKey));
        UserDefaults::standard().removeObject(QLatin1String(kZNXL8APIRootKey));
        // SetUp does not write this key; it is removed for tests that set a timeout of their own.
        UserDefaults::standard().removeObject(QLatin1String(kZNLanguageServicesTimeoutKey));
    }

    ObjectContext& context() { return *document.managedObjectContext(); }

    // A filmed line with its English text and French text (null: no French line at all).
    ZNFilmedLine* addLine(const QString& englishText, const QString& frenchText = QString())
    {
        ZNCharacter* who = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Ann"), &context());
        // The first line gets 1.0, the next 2.0, so no two lines of a test share the value.
        auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(who, scene, 1.0 + m_lines++, englishText);
        ZNSpokenLine::spokenLine(englishText, line, 1.0, english);
        ZNSpokenLine::spokenLine(frenchText, line, 1.0, french);
        return line;
    }
    // The line must have a French spoken line, as the result of the lookup is dereferenced
    // unchecked.
    QString frenchOf(ZNFilmedLine* line) const { return line->spokenLineInLanguage(french)->scriptText(); }
    std::vector<ObjectId> idsOf(const std::vector<ZNFilmedLine*>& lines) const
    {
        std::vector<ObjectId> ids;
        for (ZNFilmedLine* line : lines)
            ids.push_back(line->objectId());
        return ids;
    }
    // The requests to a path, in order.
    std::vector<MockRequest> requestsTo(const std::string& path) const
    {
        std::vector<MockRequest> found;
        // Whole paths are compared: "/language/translate/v2" does not take in
        // "/language/translate/v2/languages".
        for (const MockRequest& request : mock.server.requestLog())
            if (request.path == path)
                found.push_back(request);
        return found;
    }
    static QJsonObject bodyOf(const MockRequest& request)
    {
        // A body that is not a JSON object gives an empty object, so a test sees missing keys and
        // not a crash.
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }

    TranslationServiceMock mock;
    QTemporaryDir dir;
    // The order of these members matters: the defaults need the folder's path, and the document
    // keeps to the defaults, so it is built after them and destroyed before them.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    ZNLanguage* english = nullptr;
    ZNLanguage* french = nullptr;
    ZNScene* scene = nullptr;

private:
    int m_lines = 0;
};

} // namespace zn::test
