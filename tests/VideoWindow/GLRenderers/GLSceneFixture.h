/*
 * Turns plain descriptions of lines and words into the objects the renderers consume. Lines are
 * collected first; one build step then hands all their words to the bin manager, packs and draws
 * the bins, ties the words to their items and files the lines into time blocks. The settings half
 * keeps its defaults file in a temporary directory and makes a fresh appearance object per call.
 */
#pragma once

// A band snapshot made by hand (lines, words packed into uploadable bins) and a settings
// snapshot with every cue off, for the renderers' tests.

#include "GLTestHarness.h"

#include "Platform/UserDefaults.h"
#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/NNTextBinManager.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace zn::test {

struct WordDesc {
    QString text;
    double start = 0.0;
    double end = 0.0;
};

struct LineDesc {
    QString characterUUID;
    qint64 characterIndex = 0;
    QColor colour;
    double start = 0.0;
    double end = 0.0;
    std::vector<WordDesc> words;
    double altitude = 0.1;
    double height = 0.1;
    QString text = QStringLiteral("Line");
    // Left empty, add() names the line after its position, such as line-0.
    QString uuid;
    QString scene;
};

class BandSnapshotBuilder {
public:
    explicit BandSnapshotBuilder(QSizeF binSize = QSizeF(1024, 1024))
    {
        m_manager.setTextBinMaker([](QSizeF size, double scale, std::uint64_t bpp) {
            return std::make_shared<NNGLTextTextureBin>(size, scale, bpp);
        });
        m_manager.setMaxBinSize(binSize);
    }
    // The builder shares ownership of the line, so the returned reference stays valid while more
    // lines are added. A test can change fields through it, but changes to words or start time
    // must come before build(), which reads them.
    ZNOverlayOptimisedLine& add(const LineDesc& d)
    {
        auto line = std::make_shared<ZNOverlayOptimisedLine>();
        line->startTime = d.start;
        line->endTime = d.end;
        line->bandColour = d.colour;
        line->characterUUID = d.characterUUID;
        line->characterName = d.characterUUID.toUpper();
        line->characterIndex = d.characterIndex;
        line->altitude = d.altitude;
        line->height = d.height;
        line->lineText = d.text;
        line->visibleText = ZNStyledText(d.text);
        line->sceneUUID = d.scene;
        // A given id is taken as it is, with no check for duplicates.
        line->lineUUID = d.uuid.isEmpty() ? QStringLiteral("line-%1").arg(m_lines.size()) : d.uuid;
        std::vector<ZNOverlayOptimisedWord> words;
        for (const WordDesc& w : d.words) {
            ZNOverlayOptimisedWord word;
            word.startTime = w.start;
            word.endTime = w.end;
            word.attributedString = wordText(w.text);
            words.push_back(word);
        }
        line->setWords(std::move(words));
        m_lines.push_back(line);
        return *line;
    }
    static ZNStyledText wordText(const QString& text)
    {
        ZNTextAttributes a;
        a.font = ZNTextFont{QString(), 40, true, false};
        a.foregroundColour = QColor(Qt::white);
        return ZNStyledText(text, a);
    }
    // Packs and draws the words' texts and hands out the snapshot.
    std::shared_ptr<ZNSyncTimingSnapshot> build()
    {
        // The words of all lines go to the manager as one list, so they are packed together.
        std::vector<NNTextBinManager::ItemPtr> items;
        for (const auto& line : m_lines)
            for (const auto& w : line->words())
                items.push_back(m_manager.textItemWithAttributedString(*w.attributedString, QSizeF(2048, 2048)));
        m_manager.setTextItem(items);
        m_manager.pack();
        m_manager.drawAllBins();
        auto snapshot = std::make_shared<ZNSyncTimingSnapshot>();
        for (const auto& line : m_lines) {
            // Asks with the same text and size limit as the first pass. The two calls must stay
            // alike for a word to get the item that was packed and drawn.
            for (const auto& w : line->words())
                const_cast<ZNOverlayOptimisedWord&>(w).textItemForDrawing =
                    m_manager.textItemWithAttributedString(*w.attributedString, QSizeF(2048, 2048));
            // A line is filed once, under its start time, however long it lasts.
            snapshot->blocks[ZNSyncTimingSnapshot::blockKeyForTime(line->startTime)].push_back(line);
        }
        // Stable, so lines that start together keep the order in which they were added.
        for (auto& [key, lines] : snapshot->blocks)
            std::stable_sort(lines.begin(), lines.end(),
                             [](const auto& a, const auto& b) { return a->startTime < b->startTime; });
        return snapshot;
    }

private:
    NNTextBinManager m_manager;
    std::vector<std::shared_ptr<ZNOverlayOptimisedLine>> m_lines;
};

// Settings with every cue hidden; tests switch on what they draw.
class SettingsFixture {
public:
    std::shared_ptr<ZNVideoOverlayAppearance> make()
    {
        auto s = std::make_shared<ZNVideoOverlayAppearance>(m_defaults);
        s->videoScaleMult = 1.0f;
        s->videoBrightness = 1.0f;
        s->triggerPosition = 0.25;
        s->triggerWidth = 4;
        s->triggerColor = QColor(255, 0, 0);
        s->rythmobandAlpha = 0.8;
        s->rythmobandBaseTextColor = QColor(255, 255, 255);
        s->rythmobandCurrentTextColor = QColor(255, 220, 0);
        s->rythmobandHeight = 0.1;
        s->watermarkShown = false;
        return s;
    }
    UserDefaults& defaults() { return m_defaults; }

private:
    // Must stay declared before m_defaults, whose initialiser takes its path from here; the
    // directory is then also destroyed after the defaults.
    QTemporaryDir m_dir;
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("defaults.ini"))};
};

} // namespace zn::test
