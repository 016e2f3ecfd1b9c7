#include "LanguageServices/AutomaticTranslation/ZNGoogleCloudTranslationTranslator.h"
#include "LanguageServices/AutomaticTranslation/ZNXL8SkrollTranslator.h"
#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"

#include "Support/LogCapture.h"
#include "VeritoneTestSupport.h"

#include <QLoggingCategory>
#include <QThread>

namespace zn::test {
namespace {

// Every path that carries a key (the translators' preparation, translations that succeed and
// fail, a service that is gone, the voice service's lists, clips and previews, and a wrong key on
// each) runs with every log category at debug: no line of the log, and no error a user would
// read, holds a key or Google's "key=" query.
class KeysOutOfTheLog : public VeritoneTest {
protected:
    void SetUp() override
    {
        s_previous = QLoggingCategory::installFilter(&everythingOfOursAtDebug);
        VeritoneTest::SetUp();
    }
    // The two mocks speak for the same address under authorities of their own: one at a time.
    void trust(const TlsMockServer& server) { languageservices::setTrustedCertificates(server.trustedCertificates()); }
    void TearDown() override
    {
        VeritoneTest::TearDown();
        QLoggingCategory::installFilter(s_previous);
    }
    // The application's own categories (and plain qDebug) at every level, whatever the test run's
    // rules say; Qt's own are left as they are.
    static void everythingOfOursAtDebug(QLoggingCategory* category)
    {
        if (s_previous)
            s_previous(category);
        const QLatin1String name(category->categoryName());
        if (name.startsWith(QLatin1String("zn.")) || name == QLatin1String("default"))
            category->setEnabled(QtDebugMsg, true);
    }
    static inline QLoggingCategory::CategoryFilter s_previous = nullptr;
    Expected<QString> translate(ZNBaseTranslator& translator)
    {
        return onWorker([&] {
            ZNBlockingRequester requester;
            return translator.translationFor(requester, QStringLiteral("Hello"), QStringLiteral("en"),
                                             QStringLiteral("fr"));
        });
    }
    void expectNoKeyIn(const QString& text, const char* where)
    {
        for (const QString& key : keys)
            EXPECT_FALSE(text.contains(key)) << where << " shows a key: " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("key="))) << where << ": " << text.toStdString();
    }

    QStringList keys{QString::fromStdString(mock.googleKey), QString::fromStdString(mock.xl8Key),
                     QString::fromStdString(voice.key), QStringLiteral("wrong-key-7f3a9c")};
};

TEST_F(KeysOutOfTheLog, NoKeyReachesTheLogOrAnErrorOnAnyServicePath)
{
    LogCapture log;
    QStringList errors;
    // Each translator prepared and heard with its own key, then refused with a wrong one.
    auto translateWithKeys = [&](ZNBaseTranslator& translator, QString& key, const QString& own) {
        trust(mock.server);
        key = own;
        translator.prepareTranslator();
        ASSERT_TRUE(runUntil([&] { return translator.isPrepared(); }, 10000));
        const Expected<QString> good = translate(translator);
        ASSERT_TRUE(good.has_value()) << good.error().message.toStdString();
        key = keys[3];
        const Expected<QString> wrong = translate(translator);
        ASSERT_FALSE(wrong.has_value());
        errors << wrong.error().message;
    };
    QString key;
    ZNGoogleCloudTranslationTranslator google(defaults, [&] { return key; });
    ZNXL8SkrollTranslator xl8(defaults, [&] { return key; });
    {
        SCOPED_TRACE("Google");
        translateWithKeys(google, key, keys[0]);
    }
    {
        SCOPED_TRACE("XL8");
        translateWithKeys(xl8, key, keys[1]);
    }
    {
        SCOPED_TRACE("Veritone");
        trust(voice.server);
        ZNFilmedLine* line = addLine(QStringLiteral("Is the boat ready"));
        ZNFilmedLine* other = addLine(QStringLiteral("Not yet"));
        bool listed = false;
        service->fetchAllProjects([&](bool ok, std::vector<ZNVeritoneProject>, const ZNError& error) {
            EXPECT_TRUE(ok) << error.message.toStdString();
            listed = true;
        });
        ASSERT_TRUE(runUntil([&] { return listed; }, 10000));
        const Run clips = synthesise({line, other});
        EXPECT_TRUE(clips.ok) << clips.error.message.toStdString();
        const Run previews = preview({line, other});
        EXPECT_TRUE(previews.ok) << previews.error.message.toStdString();
        serviceKey = keys[3];
        const Run refused = synthesise({line});
        EXPECT_FALSE(refused.ok);
        errors << refused.error.message;
    }
    {
        SCOPED_TRACE("a service that is gone");
        trust(mock.server);
        mock.server.stop(); // Qt's own text of the failure quotes the address
        key = keys[0];
        const Expected<QString> failed = translate(google);
        ASSERT_FALSE(failed.has_value());
        errors << failed.error().message;
    }
    drainEvents(20);
    for (const QString& error : errors)
        expectNoKeyIn(error, "an error");
    EXPECT_TRUE(log.contains(QStringLiteral("<speak"))) << "the runs logged at debug (the SSML sent)";
    expectNoKeyIn(log.text(), "the log");
}

} // namespace
} // namespace zn::test
