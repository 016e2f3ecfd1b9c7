/*
 * Provides the common ground for tests of the review window: a real controller and window over a
 * temporary document, with a scripted matcher, scripted alerts and no media files. SetUp builds
 * the controller first and then the window that refers to it; TearDown destroys them in the
 * opposite order. A test then calls load() to fill in blocks and script lines and to show the
 * window, and only after that uses the row helpers. Connections come either from the matcher's
 * answer or straight from link().
 */
#pragma once

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Document/Document.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/MainQueue.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"
#include "VoiceRecognition/ZNAutoDetectionConnector.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {

// A matcher whose answer the test writes; it counts its runs.
class ScriptedMatcher final : public ZNAutoDetectionConnector {
public:
    void beginGenerateConnectionWithCompletion(Completion completion, Progress progress) override
    {
        ++runs;
        // Records the blocks as they were when the run began. The list is copied, but its pointers
        // still refer to the same blocks.
        seenBlocks = m_audioBlocks;
        // The answer comes from the main queue, so the caller has returned before progress or
        // completion is called, as with a matcher that takes time. The posted task holds a plain
        // this pointer, so the matcher has to outlive it.
        mainQueue().post([this, completion, progress] {
            progress(1.0);
            completion(answer ? answer(m_scriptNodes, m_audioBlocks) : ZNConnectionList());
        });
    }
    // Called when the posted task runs, not when the run begins. If it is not set, the run
    // completes with an empty list of connections.
    std::function<ZNConnectionList(const ZNScriptNodeList&, const ZNAudioBlockList&)> answer;
    ZNAudioBlockList seenBlocks;
    int runs = 0;
};

struct NoMedia : ZNAutoDetectionMediaLists {
    std::vector<ZNMediaFile*> allMediaFiles() const override { return {}; }
    QStringList audioTrackNamesOfMediaFile(const ZNMediaFile*) const override { return {}; }
};

// A review window over a controller fed a known pass: blocks (start, end, text) over silent
// audio, and script lines.
class ReviewWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears events left over from an earlier test before anything of this one exists.
        drainEvents();
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
        ZNAutoDetectionImportWindowController::Services services;
        services.makeGenerator = [this] { return matcher; };
        // Gives out the same matcher as makeGenerator, but counts the calls, so a test can tell a
        // restored pass from a new one.
        services.makeRestoredGenerator = [this] {
            ++restoredMatchers;
            return matcher;
        };
        controller = std::make_unique<ZNAutoDetectionImportWindowController>(&document, services);
        window = std::make_unique<ZNAutoDetectionImportWindow>(*controller, windowServices());
        window->resize(1000, 700);
    }
    void TearDown() override
    {
        // The window was given a reference to the controller, so it has to go first. The events
        // are drained while the document, defaults and matcher still exist.
        window.reset();
        controller.reset();
        drainEvents();
    }

public:
    ZNAutoDetectionImportWindow::Services windowServices()
    {
        ZNAutoDetectionImportWindow::Services services;
        services.defaults = &defaults;
        services.features = &features;
        services.mediaLists = &media;
        services.scrollAnimationMilliseconds = 0;
        // Copied during SetUp; a derived fixture has to assign makeOutput in its constructor.
        services.makeOutput = makeOutput;
        return services;
    }
    Document* documentForTest() { return &document; }

protected:
    struct Block {
        double start;
        double end;
        const char* text = "";
    };
    // Loads the blocks and lines, saves the pass, shows the window and prepares the assistant. The
    // function returns void because the ASSERT macros need that; a failed one leaves load() but
    // not the calling test.
    void load(const std::vector<Block>& blocks, const QStringList& lines, double seconds = 60)
    {
        // Zero bytes are silence in 16-bit samples: 3 s take 3 * 16000 * 2 = 96000 bytes. The
        // blocks share this one buffer, since QByteArray copies only on writing.
        QByteArray audio(qsizetype(seconds * 16000) * 2, '\0');
        controller->setAudioData(audio);
        ZNAudioBlockList originals;
        for (const Block& b : blocks) {
            auto block = std::make_shared<ZNWaveFormAudioBlockDescription>();
            block->start = b.start;
            block->end = b.end;
            block->recognizedText = QString::fromUtf8(b.text);
            block->fullData = audio;
            block->samplingRate = 16000;
            block->bitDepth = 16;
            originals.push_back(block);
        }
        controller->originalAudioBlocks() = originals;
        // The working blocks are copies, so a test that edits them leaves the originals as loaded.
        controller->audioBlocks() = controller->copyOfOriginalAudioBlocks();
        std::vector<ZNAutoDetectionImportScriptNode> nodes;
        for (const QString& line : lines) {
            ZNAutoDetectionImportScriptNode node;
            node.addScript(line, QStringLiteral("en"));
            node.characterName = QStringLiteral("ANNA");
            node.selectScriptInLanguageWithCode(QStringLiteral("en"));
            nodes.push_back(node);
        }
        controller->processScriptNodes(nodes);
        // A kept pass: showing the window then asks for no start sheet.
        bool saved = false;
        controller->saveAutoDetectionStatus(false, [&saved] { saved = true; });
        // Saving reports back later, so the window must not be shown before the callback has run.
        ASSERT_TRUE(runUntil([&] { return saved; }, 10000));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        controller->prepareContentAssistant();
        drainEvents();
    }
    // Connects a block and a line by position without running the matcher, then refreshes the
    // status display and the block rows. The positions are not checked, so they have to exist.
    ZNConnectionRef link(int block, int line, qint32 status)
    {
        auto connection = ZNAutoDetectionConnection::connectionWithStatus(
            status, controller->audioBlocks()[size_t(block)], controller->scriptNodes()[size_t(line)]);
        controller->connections().push_back(connection);
        window->prepareConnectionStatusView();
        for (auto* view : window->audioBlockViews())
            view->syncDisplay();
        return connection;
    }
    // at() throws when the row does not exist, for example before load().
    ZNAutoDetectionAudioBlockView* blockRow(size_t i) const { return window->audioBlockViews().at(i); }
    ZNAutoDetectionScriptBlockView* lineRow(size_t i) const { return window->scriptNodeViews().at(i); }
    QStringList lineTexts() const
    {
        QStringList texts;
        for (const ZNScriptNodeRef& node : controller->scriptNodes())
            texts << node->script;
        return texts;
    }
    // Gives the blocks as one string that is easy to compare: spans of 1.0 to 1.5 and 2.0 to 2.5
    // become "1-1.5 2-2.5".
    QString blockSpans() const
    {
        QStringList spans;
        for (const ZNAudioBlockRef& block : controller->audioBlocks())
            spans << QStringLiteral("%1-%2").arg(block->start).arg(block->end);
        return spans.join(' ');
    }
    std::vector<size_t> selectedBlockRows() const
    {
        std::vector<size_t> rows;
        for (size_t i = 0; i < window->audioBlockViews().size(); ++i)
            if (window->audioBlockViews()[i]->viewState() == kZNBlockViewStateSelected)
                rows.push_back(i);
        return rows;
    }
    std::vector<size_t> selectedLineRows() const
    {
        std::vector<size_t> rows;
        for (size_t i = 0; i < window->scriptNodeViews().size(); ++i)
            if (window->scriptNodeViews()[i]->viewState() == kZNBlockViewStateSelected)
                rows.push_back(i);
        return rows;
    }

    std::function<std::unique_ptr<AudioOutput>()> makeOutput = [] { return std::make_unique<NullAudioOutput>(); };
    // The order of these members matters: the defaults file lies in dir, and the features and the
    // document use the defaults, so each is built after what it needs and destroyed before it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    MemorySecretStore secrets;
    ZNApplicationFeature features{defaults, secrets};
    Document document{&defaults};
    NoMedia media;
    ScriptedAlertService* alerts = nullptr;
    std::shared_ptr<ScriptedMatcher> matcher = std::make_shared<ScriptedMatcher>();
    int restoredMatchers = 0;
    std::unique_ptr<ZNAutoDetectionImportWindowController> controller;
    std::unique_ptr<ZNAutoDetectionImportWindow> window;
};

} // namespace zn::test
