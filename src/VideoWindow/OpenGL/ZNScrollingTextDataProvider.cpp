/*
 * Mirrors filmed lines, character rows, band settings and the waveform on a serial worker and
 * hands the band snapshots of them. Model objects are read on the main thread into plain records,
 * which posted jobs carry to the mirror. Edits go through apply; a full rebuild goes through
 * beginRebuild, rebuildLines and finishRebuild, in that order. Both end in notifyChanges, which
 * settles the word items, builds a snapshot and delivers it on the main queue. m_cancelled stops
 * passes midway, m_rebuildGeneration retires older rebuilds, and m_lifetime guards callbacks that
 * use the provider.
 */
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "VideoWindow/OpenGL/NNTextBinManager.h"
#include "VideoWindow/OpenGL/OpenGLLog.h"
#include "VideoWindow/OpenGL/ZNOverlaySceneCharacterOption.h"
#include "VideoWindow/OpenGL/ZNOverlayTextLine.h"
#include "VideoWindow/OpenGL/ZNOverlayTimeBlock.h"
#include "VideoWindow/OpenGL/ZNScrollingTextRecords.h"
#include "VideoWindow/OpenGL/ZNSerialWorker.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <ctime>
#include <limits>
#include <utility>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace zn {

namespace {

// Processor time of the calling thread alone: time spent waiting does not count, unlike in the
// elapsed timers used beside it. 2 s and 5 ns give 2,000,000,005.
qint64 threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
// Stands for "no bound": from -kLargest to kLargest is the whole timeline, and the reverse is the
// empty range.
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kBandFontSize = 160.0;
const QSizeF kWordFrameSize(2048, 2048);

} // namespace

// What one objects-did-change notification touched, read on the main thread.
struct ZNScrollingTextDataProvider::Changes {
    std::vector<ObjectId> deleted;
    std::vector<ZNFilmedLineRecord> lines;
    std::vector<ZNSceneCharacterOptionRecord> options;
    std::optional<ZNBandSettingsRecord> settings;
    std::optional<ZNWaveformRecord> waveform;
};

// The worker's copy of the band. The maps own their records through unique_ptr, so the raw
// pointers between lines, blocks and rows survive a rehash of the maps. Retired lines and blocks
// go to the reusable pools, while rows are destroyed, so the lines' pointers to a row must be
// cleared before it goes.
struct ZNScrollingTextDataProvider::Mirror {
    ZNScrollingTextDataProvider& owner;
    std::unordered_map<ObjectId, std::unique_ptr<ZNOverlayTextLine>, ObjectIdHash> textLines;
    std::vector<std::unique_ptr<ZNOverlayTextLine>> reusableOverlayTextline;
    std::map<qint64, std::unique_ptr<ZNOverlayTimeBlock>> overlayTimeBlock;
    std::vector<std::unique_ptr<ZNOverlayTimeBlock>> reusableOverlayTimeBlock;
    std::unordered_map<ObjectId, std::unique_ptr<ZNOverlaySceneCharacterOption>, ObjectIdHash> sceneCharacterOptions;
    NNTextBinManager textBinManager;
    // Starts true so that the first pass gives the words their items. Whatever remakes or drops
    // words sets it again, and prepareWordItems clears it at its end.
    bool wordTextsMayHaveChanged = true;
    std::optional<ZNTextFont> scrollingTextFont;
    ZNBandTextAttributes scrollingTextAttributes;
    bool haveSettings = false;
    ZNBandSettingsRecord settings;
    ZNWaveformRecord waveform;
    double changedRangeStartTime = kLargest;
    double changedRangeEndTime = -kLargest;
    std::function<void(int)> rebuildLineHook;
    int rebuildLineIndex = 0;
    // Set from beginRebuild to finishRebuild, or until a cancelled rebuild clears it. While it is
    // set, notifyChanges sends nothing.
    bool rebuilding = false;

    explicit Mirror(ZNScrollingTextDataProvider& o) : owner(o) { }

    // Set and cleared on the main thread, read by the worker between steps, so a long pass can
    // stop between two lines.
    bool cancelled() const { return owner.m_cancelled.load(); }

    // --- changed range
    void resetChangedTimeRange()
    {
        // The inverted extremes make the first merge take over its range unchanged: merging 12 to
        // 15 gives min(largest, 12) = 12 and max(-largest, 15) = 15.
        changedRangeStartTime = kLargest;
        changedRangeEndTime = -kLargest;
    }
    void wholeTimeline(double& from, double& to)
    {
        from = -kLargest;
        to = kLargest;
    }
    void mergeChangedRange(double from, double to)
    {
        changedRangeStartTime = std::min(changedRangeStartTime, from);
        changedRangeEndTime = std::max(changedRangeEndTime, to);
    }

    // --- settings
    void setScrollingTextFont(const std::optional<ZNTextFont>& font)
    {
        // Before the first settings the font is unset and equals an absent one, so haveSettings
        // has to be asked too; otherwise a band without a font name would not get its fallback
        // attributes.
        if (font == scrollingTextFont && haveSettings)
            return;
        scrollingTextFont = font;
        scrollingTextAttributes.font = font ? *font : ZNTextFont{QString(), kBandFontSize, true, false};
        scrollingTextAttributes.foregroundColour = QColor(Qt::white);
    }
    static std::optional<ZNTextFont> fontOf(const ZNBandSettingsRecord& s)
    {
        // No family name means no font of its own: setScrollingTextFont then uses the system font
        // in bold, while a named family is taken regular at the same size.
        if (s.fontFamily.isEmpty())
            return std::nullopt;
        return ZNTextFont{s.fontFamily, kBandFontSize, false, false};
    }
    void updateScrollingDirection()
    {
        // 0 follows the default language, so "ar" runs reversed and "en" does not, and an empty
        // code counts as not reversed. 1 and 2 fix the direction; another value keeps the one in
        // force.
        switch (settings.direction) {
        case 0:
            owner.m_reversed = !settings.defaultLanguageCode.isEmpty() &&
                               QLocale(settings.defaultLanguageCode).textDirection() == Qt::RightToLeft;
            break;
        case 1:
            owner.m_reversed = false;
            break;
        case 2:
            owner.m_reversed = true;
            break;
        default:
            break;
        }
    }
    void takeSettings(const ZNBandSettingsRecord& s)
    {
        // The font goes first because setScrollingTextFont must still see haveSettings as it was
        // before this record. The direction goes last because it reads the new settings.
        setScrollingTextFont(fontOf(s));
        settings = s;
        haveSettings = true;
        updateScrollingDirection();
    }

    // --- rows
    ZNOverlaySceneCharacterOption* sceneCharacterOptionsFor(const ObjectId& id)
    {
        // The index operator makes an empty slot for an unknown id, which is filled at once, so
        // callers get a row in either case.
        auto& row = sceneCharacterOptions[id];
        if (!row)
            row = std::make_unique<ZNOverlaySceneCharacterOption>();
        return row.get();
    }
    struct RowChange {
        bool look = false;
        bool order = false;
    };
    // Copies a record into its row field by field and reports what differed. Colour, altitude,
    // height and the shown flag count as look, order and index as order; apply sends the whole
    // band for either. A changed name or UUID only raises the version, so line snapshots pick it
    // up the next time one is built.
    RowChange updateSceneCharacterOption(const ZNSceneCharacterOptionRecord& r)
    {
        ZNOverlaySceneCharacterOption* row = sceneCharacterOptionsFor(r.objectID);
        RowChange change;
        // The altitude is rounded to float precision before it is compared. The stored value went
        // through the same rounding, so a repeated record sets no flag and leaves the version
        // alone.
        auto set = [](auto& field, const auto& value, bool& flag) {
            if (!(field == value)) {
                field = value;
                flag = true;
            }
        };
        set(row->color, r.color, change.look);
        set(row->altitude, double(float(r.altitude)), change.look);
        set(row->height, settings.barSize, change.look);
        set(row->shown, r.shown, change.look);
        bool quiet = false;
        set(row->characterUUID, r.characterUUID, quiet);
        set(row->name, r.name, quiet);
        // An order or index change restacks the bands: it counts as a change that sends a
        // snapshot, not only as a pinned-character notice.
        set(row->order, r.order, change.order);
        set(row->characterIndex, quint64(r.characterIndex), change.order);
        if (change.look || change.order || quiet)
            ++row->version;
        return change;
    }
    void updateLineHeightForAllOverlaySceneCharacterOptions()
    {
        for (auto& [id, row] : sceneCharacterOptions) {
            // Only rows whose height really differs get a new version, so the cached snapshots of
            // the other rows' lines stay in use.
            if (row->height != settings.barSize) {
                row->height = settings.barSize;
                ++row->version;
            }
        }
    }
    void updateAllCharacterFilterVisibility()
    {
        if (cancelled())
            return;
        // A new row starts with shouldShowInOverlay false and its lines stay out of filtered
        // snapshots until this copy is made. It therefore has to run after the rows are updated
        // and before notifyChanges.
        for (auto& [id, row] : sceneCharacterOptions)
            row->shouldShowInOverlay = row->shown;
    }

    // --- blocks and lines
    ZNOverlayTimeBlock* overlayTimeBlockForTime(double t)
    {
        // Finds the block for a time or makes one, taking a retired block from the pool first. The
        // map is ordered by key, so buildSnapshot walks the blocks in ascending order.
        const qint64 key = ZNSyncTimingSnapshot::blockKeyForTime(t);
        auto& block = overlayTimeBlock[key];
        if (!block) {
            if (!reusableOverlayTimeBlock.empty()) {
                block = std::move(reusableOverlayTimeBlock.back());
                reusableOverlayTimeBlock.pop_back();
            } else {
                block = std::make_unique<ZNOverlayTimeBlock>();
            }
            block->key = key;
            block->startTime = double(key);
        }
        return block.get();
    }
    // Unlinks a line from its row and block, then moves its record to the pool. The record keeps
    // its old words there; the next configWithFilmedLine compares against them, and words that
    // match pass their items on.
    void removeOverlayTextLine(ZNOverlayTextLine* line)
    {
        if (!line)
            return;
        line->sceneCharacterOption = nullptr;
        if (line->timeBlock)
            line->timeBlock->removeOverlayTextLineObject(line);
        auto it = textLines.find(line->objectID);
        if (it == textLines.end())
            return;
        std::unique_ptr<ZNOverlayTextLine> owned = std::move(it->second);
        textLines.erase(it);
        // The look-up above needs the old id, so it is cleared only after the record has left the
        // map.
        owned->objectID = ObjectId();
        owned->forgetSnapshot();
        reusableOverlayTextline.push_back(std::move(owned));
        wordTextsMayHaveChanged = true; // its words may have been the last of their kind
    }
    void removeOverlayTimeBlock(qint64 key)
    {
        auto it = overlayTimeBlock.find(key);
        if (it == overlayTimeBlock.end())
            return;
        std::unique_ptr<ZNOverlayTimeBlock> block = std::move(it->second);
        overlayTimeBlock.erase(it);
        // A copy, since removing a line alters the block while the loop runs.
        const std::vector<ZNOverlayTextLine*> lines = block->sortedTextLine();
        for (ZNOverlayTextLine* line : lines)
            removeOverlayTextLine(line);
        block->startTime = -1;
        block->key.reset();
        reusableOverlayTimeBlock.push_back(std::move(block));
    }
    void trimEmptyBlocks()
    {
        // The keys are gathered first because removeOverlayTimeBlock erases from the map that
        // would otherwise be under iteration.
        std::vector<qint64> empty;
        for (const auto& [key, block] : overlayTimeBlock)
            if (block->textLine().empty())
                empty.push_back(key);
        for (qint64 key : empty)
            removeOverlayTimeBlock(key);
    }
    void resetData()
    {
        // Retires the blocks and with them their lines to the pools. The rows stay, and so do
        // their versions.
        owner.m_ready = false;
        std::vector<qint64> keys;
        for (const auto& [key, block] : overlayTimeBlock)
            keys.push_back(key);
        for (qint64 key : keys)
            removeOverlayTimeBlock(key);
    }
    // Brings one line up to date, making or recycling its record as needed, and files it under the
    // block for its start. When the record names a character option, that row is updated as well
    // and tied to the line, so a line can bring in a row not met before.
    ZNOverlayTextLine* updateDataWithFilmedLine(const ZNFilmedLineRecord& record)
    {
        auto& slot = textLines[record.objectID];
        if (!slot) {
            if (!reusableOverlayTextline.empty()) {
                slot = std::move(reusableOverlayTextline.back());
                reusableOverlayTextline.pop_back();
            } else {
                slot = std::make_unique<ZNOverlayTextLine>();
            }
        }
        ZNOverlayTextLine* line = slot.get();
        // Read before configWithFilmedLine overwrites it. If the new start falls in the same
        // block, adding alone would return early and leave the old sort order in place; a move to
        // another block is handled by the add itself.
        const double oldStart = line->startTime;
        if (line->configWithFilmedLine(record, scrollingTextAttributes))
            wordTextsMayHaveChanged = true;
        ZNOverlayTimeBlock* block = overlayTimeBlockForTime(record.startTime);
        if (line->timeBlock == block && oldStart != record.startTime)
            block->removeOverlayTextLineObject(line); // re-added below: the block's order changed
        block->addOverlayTextLineObject(line);
        if (record.characterOption) {
            updateSceneCharacterOption(*record.characterOption);
            line->sceneCharacterOption = sceneCharacterOptionsFor(record.characterOption->objectID);
        } else {
            // A line without a character option has no row, and filtered snapshots leave it out.
            line->sceneCharacterOption = nullptr;
        }
        return line;
    }
    void updateAllFilmedLineAttributes()
    {
        // Restyles the words in place, without reading the model. The apply pass that calls this
        // also asks for a rebuild, which styles the words afresh from their records.
        for (auto& [id, line] : textLines)
            line->updateAttributes(scrollingTextAttributes);
        wordTextsMayHaveChanged = true;
    }

    // --- word items and snapshots
    void prepareWordItems()
    {
        if (!wordTextsMayHaveChanged)
            return; // every word keeps its item
        // The address only identifies the sender. The job does not reach into the provider, which
        // is why it does not check m_lifetime.
        const void* sender = &owner;
        mainQueue().post([sender] {
            NotificationCenter::defaultCenter().post(
                QString::fromLatin1(kZNScrollingTextDataProviderWillStartRebuildingNotification), sender);
        });
        // A word keeps its item while its text is the item's: one look-up by text per new word,
        // not per word of the band. Only the words made again since the last pass are compared.
        // The items are measured, never packed nor drawn here: each renderer draws the words it
        // shows into resident bins of its own.
        std::vector<NNTextBinManager::ItemPtr> distinct;
        // Items are told apart by address here, so one shared by forty words enters the list once.
        // Words that were not remade are walked too, because the list handed to setTextItem covers
        // the items in use, not just the new ones.
        QSet<const NNTextItemForBin*> seen;
        seen.reserve(qsizetype(textBinManager.textItemCount()) + 1024);
        std::vector<std::pair<ZNOverlayTextLine*, ZNOverlayWord*>> made;
        for (auto& [id, line] : textLines) {
            for (ZNOverlayWord& w : line->words()) {
                const auto& held = w.textItemForDrawing;
                // A carried-over item passes when its frame and text still fit. Lines whose words
                // were not remade skip the comparison and just contribute their items.
                if (line->wordItemsUnchecked && (!held || held->frameSize().width() != kWordFrameSize.width() ||
                                                 held->frameSize().height() != kWordFrameSize.height() ||
                                                 !(held->attributedString() == w.attributedString))) {
                    w.textItemForDrawing =
                        textBinManager.textItemWithAttributedString(w.attributedString, kWordFrameSize);
                    line->forgetSnapshot();
                    made.emplace_back(line.get(), &w);
                }
                if (!seen.contains(w.textItemForDrawing.get())) {
                    seen.insert(w.textItemForDrawing.get());
                    distinct.push_back(w.textItemForDrawing);
                }
            }
            line->wordItemsUnchecked = false;
        }
        if (textBinManager.setTextItem(distinct)) {
            // Equal texts first met in this pass share the one item held for them, which a
            // renderer then draws once.
            for (auto& [line, w] : made) {
                auto shared = textBinManager.textItemWithAttributedString(w->attributedString, kWordFrameSize);
                if (shared != w->textItemForDrawing) {
                    w->textItemForDrawing = std::move(shared);
                    line->forgetSnapshot();
                }
            }
        }
        wordTextsMayHaveChanged = false;
        mainQueue().post([sender] {
            NotificationCenter::defaultCenter().post(
                QString::fromLatin1(kZNScrollingTextDataProviderDndEndRebuildingNotification), sender);
        });
    }
    std::shared_ptr<const ZNOverlayOptimisedLine> snapshotOf(ZNOverlayTextLine& line)
    {
        const ZNOverlaySceneCharacterOption* row = line.sceneCharacterOption;
        const quint64 rowVersion = row ? row->version : 0;
        // The cached snapshot holds while the row's version is the one it was built with. A line
        // without a row counts as version 0 and rows start at 1, so losing a row makes the
        // snapshot anew. Changes to the line itself clear the cache through forgetSnapshot.
        if (line.cachedSnapshot && line.cachedRowVersion == rowVersion)
            return line.cachedSnapshot;
        auto s = std::make_shared<ZNOverlayOptimisedLine>();
        s->startTime = line.startTime;
        s->endTime = line.endTime;
        s->lineText = line.scriptText;
        // A snapshot made again for its row or its words keeps its styled text.
        const auto& previous = line.cachedSnapshot;
        s->visibleText = previous && previous->lineText == line.scriptText
                             ? previous->visibleText
                             : ZNMarkDownHelper::sharedHelper().styledTextFrom(line.scriptText);
        s->onScreenNote = line.onScreenNote;
        s->lineUUID = line.uuid;
        s->done = line.done;
        if (row) {
            s->bandColour = row->color;
            s->altitude = row->altitude;
            s->height = row->height;
            s->characterIndex = qint64(row->characterIndex);
            s->characterName = row->name;
            s->characterUUID = row->characterUUID;
        }
        // Named in every snapshot: where two scenes share a band's row, each one's strip is cut
        // at their border.
        s->sceneUUID = line.sceneUUID;
        std::vector<ZNOverlayOptimisedWord> words;
        words.reserve(line.words().size());
        for (const ZNOverlayWord& w : line.words())
            words.push_back({w.startTime, w.endTime, w.attributedString, nullptr, w.textItemForDrawing});
        s->setWords(std::move(words));
        // Kept for the next build, so consecutive band snapshots share the objects of unchanged
        // lines.
        line.cachedSnapshot = s;
        line.cachedRowVersion = rowVersion;
        return s;
    }
    // Assembles a new band snapshot from the line snapshots. With allCharacters set, lines of
    // hidden rows and lines without a row are included; otherwise the flag from the last
    // visibility pass decides.
    std::shared_ptr<ZNSyncTimingSnapshot> buildSnapshot(bool allCharacters)
    {
        auto snapshot = std::make_shared<ZNSyncTimingSnapshot>();
        snapshot->selectedWaveformData.duration = waveform.duration;
        snapshot->selectedWaveformData.startOffset = waveform.startOffset;
        // A null array leaves the waveform absent, while one that is empty but not null is still
        // passed on.
        if (!waveform.data.isNull())
            snapshot->selectedWaveformData.waveformData = waveform.data;
        for (const auto& [key, block] : overlayTimeBlock) {
            // The index operator creates the entry, so a block whose lines are all filtered out
            // still appears, with an empty list.
            auto& lines = snapshot->blocks[key];
            lines.reserve(block->textLine().size());
            for (ZNOverlayTextLine* line : block->sortedTextLine()) {
                const ZNOverlaySceneCharacterOption* row = line->sceneCharacterOption;
                if (!allCharacters && !(row && row->shouldShowInOverlay))
                    continue;
                lines.push_back(snapshotOf(*line));
            }
        }
        return snapshot;
    }
    void notifyChanges()
    {
        if (rebuilding)
            return; // the rebuild's finish sends the whole band
        // The empty range left by resetChangedTimeRange has its end below its start and goes no
        // further. The range decides only whether to send: what goes out is the whole band.
        const bool whole = changedRangeStartTime == -kLargest && changedRangeEndTime == kLargest;
        if (!whole && !(changedRangeEndTime > changedRangeStartTime))
            return;
        // Items come before the build because each line snapshot copies its words' item pointers.
        // The range is reset last, once its changes are on their way.
        prepareWordItems();
        owner.deliver(buildSnapshot(false));
        resetChangedTimeRange();
    }

    // --- passes
    bool deleteObjects(const std::vector<ObjectId>& ids, double& from, double& to)
    {
        // Widens the caller's range by what goes. Deleting lines at 5 to 8 and 20 to 24 turns an
        // empty range into 5 to 24. An id that is not a line, whether or not it belongs to a row,
        // widens it to the whole timeline.
        for (const ObjectId& id : ids) {
            auto it = textLines.find(id);
            if (it != textLines.end()) {
                from = std::min(from, it->second->startTime);
                to = std::max(to, it->second->endTime);
                removeOverlayTextLine(it->second.get());
            } else {
                auto row = sceneCharacterOptions.find(id);
                if (row != sceneCharacterOptions.end()) {
                    // The row is about to be destroyed, so no line may go on pointing at it.
                    // Without a row the line's version counts as 0, which also outdates its cached
                    // snapshot.
                    for (auto& [lineId, line] : textLines)
                        if (line->sceneCharacterOption == row->second.get())
                            line->sceneCharacterOption = nullptr;
                    sceneCharacterOptions.erase(row);
                }
                wholeTimeline(from, to);
            }
        }
        trimEmptyBlocks();
        return !ids.empty();
    }

    // Answers whether a full rebuild is due instead.
    bool apply(const Changes& c)
    {
        // Works in a fixed order: deletions, rows, settings, waveform, lines, and last visibility
        // and empty blocks. Lines come after the settings because their words are styled with the
        // attributes the settings leave behind.
        owner.m_running = true;
        double from = kLargest, to = -kLargest;
        bool changed = false;
        if (!cancelled() && !c.deleted.empty())
            changed = deleteObjects(c.deleted, from, to);
        bool pinned = false;
        for (const ZNSceneCharacterOptionRecord& r : c.options) {
            const RowChange change = updateSceneCharacterOption(r);
            if (change.look || change.order) {
                wholeTimeline(from, to);
                changed = true;
            }
            pinned |= change.order;
        }
        // Told on the main queue, once per pass however many rows changed their order.
        if (pinned) {
            const void* sender = &owner;
            mainQueue().post([sender] {
                NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNPinnedCharacterDidChangeNotification),
                                                         sender);
            });
        }
        bool rebuildDue = false;
        if (c.settings && !(*c.settings == settings)) {
            const ZNBandSettingsRecord old = settings;
            // Compared before takeSettings, which overwrites scrollingTextFont and would make the
            // two fonts equal.
            const bool fontChanged = fontOf(*c.settings) != scrollingTextFont;
            takeSettings(*c.settings);
            if (fontChanged) {
                updateAllFilmedLineAttributes();
                rebuildDue = true;
            }
            // Rows updated earlier in this pass still took the old bar size; this brings them to
            // the new one.
            if (old.barSize != settings.barSize)
                updateLineHeightForAllOverlaySceneCharacterOptions();
            if (old.defaultLanguageCode != settings.defaultLanguageCode)
                rebuildDue = true;
            wholeTimeline(from, to);
            changed = true;
        }
        // The rest of the change set is left alone: the rebuild reads the lines and the waveform
        // again from the model.
        if (rebuildDue) {
            owner.m_running = false;
            return true;
        }
        if (c.waveform) {
            waveform = *c.waveform;
            wholeTimeline(from, to);
            changed = true;
        }
        for (const ZNFilmedLineRecord& r : c.lines) {
            if (cancelled())
                break;
            const ZNOverlayTextLine* line = updateDataWithFilmedLine(r);
            // Several lines merge into one span: edits at 3 to 6 and 10 to 11 give 3 to 11. If the
            // whole timeline is already marked, min and max leave it so.
            from = std::min(from, line->startTime);
            to = std::max(to, line->endTime);
            changed = true;
        }
        updateAllCharacterFilterVisibility();
        trimEmptyBlocks();
        if (changed && !cancelled()) {
            mergeChangedRange(from, to);
            notifyChanges();
        }
        owner.m_running = false;
        return false;
    }

    // A full rebuild comes in slices read on the main thread: begin, lines, finish. Edits
    // that arrive in between update the mirror but send nothing: a snapshot holds the whole
    // band, which only the finish completes.
    void beginRebuild(const ZNBandSettingsRecord& record)
    {
        // A cancelled rebuild leaves the mirror as it was, apart from this index.
        rebuildLineIndex = 0;
        if (cancelled())
            return;
        rebuilding = true;
        resetChangedTimeRange();
        resetData();
        // Taken before the first line, since the lines are styled with the resulting attributes
        // and their rows take the bar size from the settings.
        takeSettings(record);
        updateLineHeightForAllOverlaySceneCharacterOptions();
    }
    void rebuildLines(const std::vector<ZNFilmedLineRecord>& records)
    {
        // Cancellation is asked before each line, so a pause takes hold within a slice. The index
        // runs on across slices: after one of 100 lines the next begins at 100.
        for (const ZNFilmedLineRecord& r : records) {
            if (cancelled())
                return;
            updateDataWithFilmedLine(r);
            if (rebuildLineHook)
                rebuildLineHook(rebuildLineIndex);
            ++rebuildLineIndex;
        }
    }
    void finishRebuild(const ZNWaveformRecord& record)
    {
        // Cleared first, as notifyChanges below returns while it is set. After a cancellation the
        // band stays unsent and m_ready stays false.
        rebuilding = false;
        if (cancelled())
            return;
        waveform = record;
        // Replaces whatever edits merged in the meantime, since the snapshot to be sent covers
        // them too.
        wholeTimeline(changedRangeStartTime, changedRangeEndTime);
        updateAllCharacterFilterVisibility();
        if (!cancelled()) {
            owner.m_ready = true;
            notifyChanges();
        }
    }
};

ZNScrollingTextDataProvider::ZNScrollingTextDataProvider(ObjectContext& context, const void* documentSender,
                                                         WorkerMode mode)
    : m_context(context), m_documentSender(documentSender), m_mirror(std::make_unique<Mirror>(*this)),
      m_worker(std::make_unique<ZNSerialWorker>(mode == WorkerMode::Inline ? ZNSerialWorker::Mode::Inline
                                                                           : ZNSerialWorker::Mode::Thread)),
      m_inlineWorker(mode == WorkerMode::Inline)
{
    Q_ASSERT(MainQueue::isMainThread());
    // This observer lasts from construction to close, so media changes are noticed during a pause
    // as well; the one for object changes comes and goes with resume and pause.
    m_mediaObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification), m_documentSender,
        [this](const Notification&) { updateSelectedMedia(); }));
}

ZNScrollingTextDataProvider::~ZNScrollingTextDataProvider()
{
    close();
}

void ZNScrollingTextDataProvider::resumeWithoutRebuilding()
{
    // Observes edits again without catching up on those made during the pause. resume adds the
    // rebuild that does.
    m_changeObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), &m_context,
        [this](const Notification& n) { parentManagedObjectContextDidChange(n); }));
    m_cancelled = false;
}

void ZNScrollingTextDataProvider::resume()
{
    // Observing starts before the rebuild, so edits made between two of its slices arrive as
    // changes of their own.
    resumeWithoutRebuilding();
    rebuildWholeTextItemStructure();
}

void ZNScrollingTextDataProvider::pause()
{
    // The worker sees the flag at its next check and leaves its pass early, which also ends a
    // rebuild still being read.
    m_cancelled = true;
    m_changeObserver.reset();
}

void ZNScrollingTextDataProvider::close()
{
    // The worker is stopped before the lifetime token is dropped, because its jobs use this
    // object. Callbacks still waiting on the main queue then find the token expired and do
    // nothing.
    pause();
    m_mediaRetry.cancel();
    m_mediaObserver.reset();
    m_worker->stop();
    m_lifetime.reset();
}

// Starts a full rebuild: empties the mirror on the worker, lists the lines by start and reads the
// first slice at once. Further slices follow in later turns of the main loop, so the rebuild may
// still be under way on return.
void ZNScrollingTextDataProvider::rebuildWholeTextItemStructure()
{
    Q_ASSERT(MainQueue::isMainThread());
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = threadCpuNanoseconds();
    m_running = true;
    m_ready = false;
    // Raising the number makes the slices of an earlier rebuild stop at their next turn. This
    // rebuild's begin job is posted ahead of its own slices.
    const quint64 generation = ++m_rebuildGeneration;
    auto settings = std::make_shared<ZNBandSettingsRecord>(readBandSettingsRecord(m_context));
    m_worker->post([this, settings] { m_mirror->beginRebuild(*settings); });
    auto lines = std::make_shared<std::vector<ObjectId>>();
    // In start order, as a fetch sorted by start gives it (absent first, stable), with each
    // start read once as a number rather than compared as a variant.
    struct ByStart {
        bool absent;
        double start;
        ZNFilmedLine* line;
    };
    std::vector<ByStart> sorted;
    {
        const auto fetched = m_context.fetch<ZNFilmedLine>();
        sorted.reserve(fetched.size());
        for (ZNFilmedLine* line : fetched) {
            const std::optional<double> start = line->start();
            sorted.push_back({!start, start.value_or(0.0), line});
        }
    }
    // Starts of 5, none and 2 come out as none, 2, 5. Two absent starts both hold 0.0 and compare
    // equal, so they keep their fetched order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ByStart& a, const ByStart& b) {
        return a.absent != b.absent ? a.absent : a.start < b.start;
    });
    lines->reserve(sorted.size());
    // Ids rather than pointers are kept, as an object may be deleted before its slice is read.
    for (const ByStart& s : sorted)
        lines->push_back(s.line->objectId());
    m_lastRebuildMainThread = {};
    m_lastRebuildMainThread.cpu = threadCpuNanoseconds() - cpuStart;
    m_lastRebuildMainThread.ordering = timer.nsecsElapsed();
    // The time spent so far counts against the first slice: after 3 ms of ordering, 5 of its 8 ms
    // are left.
    readRebuildSlices(generation, lines, 0, timer.nsecsElapsed());
    m_running = false;
}

void ZNScrollingTextDataProvider::readRebuildSlices(quint64 generation, std::shared_ptr<std::vector<ObjectId>> lines,
                                                    std::size_t next, qint64 spentThisTurn)
{
    // A slice per main-loop turn, so that a large project does not stop the main thread.
    constexpr qint64 kSliceNanoseconds = 8'000'000;
    for (;;) {
        if (generation != m_rebuildGeneration)
            return; // a newer rebuild took over
        if (m_cancelled) {
            // Goes through the worker, behind the jobs already posted, so that edits after a
            // resume are not held back by a rebuild that will not finish.
            m_worker->post([this] { m_mirror->rebuilding = false; });
            return;
        }
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNanoseconds();
        // Charged once only; a further round of this loop starts with the full time.
        const qint64 carried = std::exchange(spentThisTurn, 0); // this turn's work before the slice
        auto records = std::make_shared<std::vector<ZNFilmedLineRecord>>();
        // A limit of 0 means none, and then the clock alone ends the slice. If ordering already
        // used up the time, this slice reads no line and the next one goes on from the same place.
        const std::size_t end = m_sliceLineLimit ? std::min(lines->size(), next + m_sliceLineLimit) : lines->size();
        records->reserve(std::min<std::size_t>(end - next, 2048)); // about a slice's worth
        ZNFilmedLineRecordReader reader;
        while (next < end && carried + timer.nsecsElapsed() < kSliceNanoseconds) {
            if (auto* line = dynamic_cast<ZNFilmedLine*>(m_context.objectWithId((*lines)[next])))
                records->push_back(reader.read(*line)); // gone ones were sent as deletions
            ++next;
        }
        m_worker->post([this, records] { m_mirror->rebuildLines(*records); });
        // Measured against all lines, not the slice's end. A project without lines is thus
        // finished in its first slice, since 0 >= 0.
        const bool last = next >= lines->size();
        if (last) {
            auto waveform = std::make_shared<ZNWaveformRecord>(readWaveformRecord(m_context));
            m_worker->post([this, waveform] { m_mirror->finishRebuild(*waveform); });
        }
        const qint64 spent = carried + timer.nsecsElapsed();
        m_lastRebuildMainThread.total += spent;
        m_lastRebuildMainThread.cpu += threadCpuNanoseconds() - cpuStart;
        m_lastRebuildMainThread.longest = std::max(m_lastRebuildMainThread.longest, spent);
        ++m_lastRebuildMainThread.slices;
        if (last)
            return;
        // With the worker inline and no line limit the remaining slices run in this same call, so
        // the rebuild is complete on return.
        if (m_inlineWorker && !m_sliceLineLimit)
            continue;
        // The next turn may come after close, so the token is checked before this object is
        // touched.
        std::weak_ptr<int> alive = m_lifetime;
        mainQueue().post([this, alive, generation, lines, next] {
            if (!alive.expired())
                readRebuildSlices(generation, lines, next);
        });
        return;
    }
}

void ZNScrollingTextDataProvider::updateSelectedMedia()
{
    m_mediaRetry.cancel();
    if (m_cancelled) {
        // While paused it tries again every second until work resumes. The cancel above keeps a
        // single retry pending when several media changes come in.
        m_mediaRetry.schedule(1.0, [this] { updateSelectedMedia(); });
        return;
    }
    auto waveform = std::make_shared<ZNWaveformRecord>(readWaveformRecord(m_context));
    m_worker->post([this, waveform] {
        m_mirror->waveform = *waveform;
        // The whole timeline is marked so that notifyChanges sends even when no line changed.
        // During a rebuild it holds back, and finishRebuild sends the band.
        m_mirror->wholeTimeline(m_mirror->changedRangeStartTime, m_mirror->changedRangeEndTime);
        m_mirror->notifyChanges();
    });
}

void ZNScrollingTextDataProvider::updateFilmedLines(const std::vector<ZNFilmedLine*>& lines)
{
    if (lines.empty())
        return;
    auto changes = std::make_shared<Changes>();
    for (ZNFilmedLine* line : lines)
        if (line && !line->isDeleted())
            changes->lines.push_back(readFilmedLineRecord(*line));
    applyChanges(changes);
}

void ZNScrollingTextDataProvider::parentManagedObjectContextDidChange(const Notification& notification)
{
    if (m_cancelled)
        return;
    const ObjectChanges objects = ObjectChanges::from(notification);
    auto changes = std::make_shared<Changes>();
    // Sets, so that a line with three edited words is read once, and so is an option reached both
    // directly and through its character.
    std::unordered_set<ZNFilmedLine*> lines;
    std::unordered_set<const ZNSceneCharacterOption*> options;
    bool rebuild = false;
    for (ManagedObject* o : objects.deleted)
        changes->deleted.push_back(o->objectId());
    // Traces a changed object to what the band shows of it: words and spoken lines lead to their
    // filmed line, a character to its scene options. Settings, media and waveform objects are read
    // right here as whole records.
    auto touch = [&](ManagedObject* o) {
        if (!o || o->isDeleted())
            return;
        if (auto* filmed = dynamic_cast<ZNFilmedLine*>(o)) {
            lines.insert(filmed);
        } else if (auto* spoken = dynamic_cast<ZNSpokenLine*>(o)) {
            if (ZNFilmedLine* fl = spoken->filmedLine())
                lines.insert(fl);
        } else if (auto* word = dynamic_cast<ZNWord*>(o)) {
            if (ZNSpokenLine* wordLine = word->spokenLine())
                if (ZNFilmedLine* fl = wordLine->filmedLine())
                    lines.insert(fl);
        } else if (auto* character = dynamic_cast<ZNCharacter*>(o)) {
            for (const ZNSceneCharacterOption* option : character->sceneOption())
                options.insert(option);
        } else if (auto* option = dynamic_cast<ZNSceneCharacterOption*>(o)) {
            options.insert(option);
        } else if (dynamic_cast<ZNProjectSetting*>(o)) {
            changes->settings = readBandSettingsRecord(m_context);
        } else if (auto* language = dynamic_cast<ZNLanguage*>(o)) {
            rebuild |= language->isDefault().value_or(false);
        } else if (dynamic_cast<ZNWaveFormData*>(o) || dynamic_cast<ZNMediaFile*>(o)) {
            changes->waveform = readWaveformRecord(m_context);
        }
    };
    for (ManagedObject* o : objects.inserted)
        touch(o);
    for (ManagedObject* o : objects.updated)
        touch(o);
    // A change to the default language needs no change set, because the rebuild reads the lines,
    // settings and waveform anew.
    if (rebuild) {
        rebuildWholeTextItemStructure();
        return;
    }
    for (ZNFilmedLine* line : lines)
        changes->lines.push_back(readFilmedLineRecord(*line));
    std::unordered_set<const ZNSceneCharacterOption*> read;
    for (const ZNSceneCharacterOption* option : options) {
        for (ZNSceneCharacterOptionRecord& r : readSceneCharacterOptionRecordsOfScene(*option))
            changes->options.push_back(std::move(r));
    }
    if (changes->deleted.empty() && changes->lines.empty() && changes->options.empty() && !changes->settings &&
        !changes->waveform)
        return;
    applyChanges(changes);
}

void ZNScrollingTextDataProvider::applyChanges(std::shared_ptr<Changes> changes)
{
    // The token is taken here on the main thread and carried along by the job. A rebuild asked for
    // by the worker goes back to the main queue, since it reads the model, and is dropped if the
    // provider was closed or paused meanwhile.
    std::weak_ptr<int> alive = m_lifetime;
    m_worker->post([this, changes, alive] {
        if (m_mirror->apply(*changes)) {
            mainQueue().post([this, alive] {
                if (!alive.expired() && !m_cancelled)
                    rebuildWholeTextItemStructure();
            });
        }
    });
}

void ZNScrollingTextDataProvider::deliver(std::shared_ptr<const ZNSyncTimingSnapshot> snapshot)
{
    {
        // Runs on the worker while latestSnapshot may be called from another thread, hence the
        // lock. The snapshot is stored before the observer is told, so an observer asking for the
        // latest gets this one or a newer one.
        std::lock_guard lock(m_snapshotMutex);
        m_latest = snapshot;
    }
    std::weak_ptr<int> alive = m_lifetime;
    mainQueue().post([this, alive, snapshot] {
        if (!alive.expired() && m_observer)
            m_observer->syncTimingDataDidChange(snapshot);
    });
}

std::shared_ptr<const ZNSyncTimingSnapshot> ZNScrollingTextDataProvider::latestSnapshot() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_latest;
}

void ZNScrollingTextDataProvider::syncTimingDataSnapshotForAllCharacters(
    std::function<void(std::shared_ptr<const ZNSyncTimingSnapshot>)> done)
{
    std::weak_ptr<int> alive = m_lifetime;
    // Queued like any other job, so the snapshot includes changes posted before it. The answer
    // comes on the main queue, and not at all once the provider is closed.
    m_worker->post([this, alive, done = std::move(done)] {
        std::shared_ptr<const ZNSyncTimingSnapshot> snapshot = m_mirror->buildSnapshot(true);
        mainQueue().post([alive, done, snapshot] {
            if (!alive.expired())
                done(snapshot);
        });
    });
}

void ZNScrollingTextDataProvider::waitForWorker()
{
    // Covers the worker's jobs only: what they posted to the main queue may still be waiting
    // there.
    m_worker->waitUntilIdle();
}

void ZNScrollingTextDataProvider::setRebuildLineHook(std::function<void(int)> hook)
{
    // Set on the worker, where rebuildLines reads it, so the two do not need a lock; jobs queued
    // earlier still run with the previous hook.
    m_worker->post([this, hook = std::move(hook)] { m_mirror->rebuildLineHook = hook; });
}

} // namespace zn
