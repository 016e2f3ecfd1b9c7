/*
 * Runs the per-document and application-wide extension registries against makers that log to a
 * string list, so the order of making and destroying can be compared as text. Makers are
 * registered by name, and an extension comes into being when its name is first asked for. The
 * document tests register makers, open an untitled document, ask for extensions and then close it.
 * The last test does the same through static calls, with no document involved.
 */
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "MainWindow/ZNShellDocument.h"
#include "Support/TestUtil.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Writes its life into a shared journal.
class JournalExtension : public ZNDocumentExtension {
public:
    JournalExtension(QString name, QStringList& journal) : m_name(std::move(name)), m_journal(journal)
    {
        // Reads the member because the parameter was already moved from in the initializer list.
        m_journal.append(QStringLiteral("made ") + m_name);
    }
    ~JournalExtension() override { m_journal.append(QStringLiteral("gone ") + m_name); }

private:
    QString m_name;
    // Only a reference, and the destructor still appends through it, so the list must outlive the
    // extension. The tests declare the journal first for that reason.
    QStringList& m_journal;
};

class TransportExtension : public JournalExtension, public ZNMainWindowTransport {
public:
    using JournalExtension::JournalExtension;
    bool isPlaying() const override { return false; }
    double currentTime() const override { return 0; }
    double nextFrameTime() const override { return 0; }
    double prevFrameTime() const override { return 0; }
    void seekToTimeInterval(double, const void*) override { }
    void play() override { }
    void stop() override { }
    QString timeCode() const override { return {}; }
};

std::unique_ptr<ZNShellDocument> untitledDocument()
{
    ZNShellDocumentFactory factory;
    auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    if (!made)
        return nullptr;
    // Ownership passes from the factory's result to the returned pointer. Null stands for a failed
    // creation, so callers assert on it before use.
    return std::unique_ptr<ZNShellDocument>(dynamic_cast<ZNShellDocument*>(made->release()));
}

TEST(DocumentExtensions, MadeOnFirstUseOncePerDocumentAndGoneInReverseOrderOnClose)
{
    QStringList journal;
    // The script editing maker asks for the transport first, as a subsystem above it would.
    ScopedDocumentExtensionMaker transport(QString::fromLatin1(kZNTransportExtension), [&](ZNShellDocument&) {
        return std::make_unique<TransportExtension>(QStringLiteral("transport"), journal);
    });
    // Asking for the transport inside this maker nests one making in the other. The transport is
    // complete before the JournalExtension below is constructed, which is why "made transport"
    // comes first in the journal.
    ScopedDocumentExtensionMaker editing(QStringLiteral("editing"), [&](ZNShellDocument& document) {
        EXPECT_NE(document.timelinePlayController(), nullptr);
        return std::make_unique<JournalExtension>(QStringLiteral("editing"), journal);
    });
    std::unique_ptr<ZNShellDocument> document = untitledDocument();
    ASSERT_NE(document, nullptr);
    // Neither registering makers nor opening the document makes an extension.
    EXPECT_TRUE(journal.isEmpty());

    ZNDocumentExtension* first = document->extension(QStringLiteral("editing"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(document->extension(QStringLiteral("editing")), first);
    EXPECT_EQ(document->extension(QStringLiteral("nobody")), nullptr);
    EXPECT_EQ(document->scriptEditController(), nullptr); // none registered
    EXPECT_EQ(journal, (QStringList{"made transport", "made editing"}));

    document->close();
    // Editing was made last and goes first, so the transport it asked for still exists while it is
    // destroyed.
    EXPECT_EQ(journal, (QStringList{"made transport", "made editing", "gone editing", "gone transport"}));
    // A closed document makes nothing again.
    EXPECT_EQ(document->timelinePlayController(), nullptr);
    document.reset();
    // Two "made" and two "gone" entries: neither the request after closing nor the document's
    // destruction adds another.
    EXPECT_EQ(journal.size(), 4);
}

TEST(DocumentExtensions, AMakerAskingForItselfGetsNullInsteadOfLooping)
{
    int calls = 0;
    ScopedDocumentExtensionMaker loop(QStringLiteral("loop"), [&](ZNShellDocument& document) {
        ++calls;
        // The nested request arrives while this maker is still running and gets null. The outer
        // request still receives the object returned below, and the count stays at 1.
        EXPECT_EQ(document.extension(QStringLiteral("loop")), nullptr);
        return std::make_unique<ZNDocumentExtension>();
    });
    std::unique_ptr<ZNShellDocument> document = untitledDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_NE(document->extension(QStringLiteral("loop")), nullptr);
    EXPECT_EQ(calls, 1);
    document->close();
}

TEST(AppExtensions, MadeOnceKeptAndDestroyedWhenAsked)
{
    QStringList journal;
    // The registry is static but the lambda holds a reference to a local list, so the maker has to
    // be unregistered before this test returns.
    ZNAppExtensions::registerMaker(QStringLiteral("preferences"), [&] {
        return std::make_unique<JournalExtension>(QStringLiteral("preferences"), journal);
    });
    ZNDocumentExtension* made = ZNAppExtensions::get(QStringLiteral("preferences"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ZNAppExtensions::get(QStringLiteral("preferences")), made);
    // The name is known, but the object behind it is a plain JournalExtension, so the typed lookup
    // yields null.
    EXPECT_EQ(ZNAppExtensions::get<TransportExtension>(QStringLiteral("preferences")), nullptr);
    EXPECT_EQ(ZNAppExtensions::get(QStringLiteral("nobody")), nullptr);

    ZNAppExtensions::destroyAll();
    EXPECT_EQ(journal, (QStringList{"made preferences", "gone preferences"}));
    // The maker stays: asked again, it makes a new one.
    EXPECT_NE(ZNAppExtensions::get(QStringLiteral("preferences")), nullptr);
    ZNAppExtensions::unregisterMaker(QStringLiteral("preferences"));
    // Made, gone, made, gone: unregistering also destroyed the second instance, not just the
    // maker.
    EXPECT_EQ(journal.size(), 4);
    EXPECT_EQ(ZNAppExtensions::get(QStringLiteral("preferences")), nullptr);
}

} // namespace
} // namespace zn::test
