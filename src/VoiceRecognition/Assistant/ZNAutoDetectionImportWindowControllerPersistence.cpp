/*
 * Moves a detection pass between the assistant's lists and the project's stored objects, and
 * clears it in either place. A save copies the lists into a snapshot on the main thread, compares
 * its hash with that of the state the project is known to hold, and writes it through a child
 * context on a worker thread, which then posts back to the main thread. A restore rebuilds the
 * lists from the stored objects and remembers the hash of the result. Saves run one at a time;
 * requests made meanwhile are gathered into a single later save.
 */
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"

#include "Document/Document.h"
#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionProgress.h"
#include "Models/ZNDetectionScriptNode.h"
#include "Models/ZNDetectionState.h"
#include "Models/ZNMediaFile.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "VoiceRecognition/Assistant/ZNAssistantAudioLoader.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionReviewView.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QThreadPool>

#include <algorithm>

namespace zn {

// The pass as plain values, taken on the main thread: the save's thread then reads nothing the
// review may change meanwhile. The audio bytes are shared, not copied.
struct ZNAutoDetectionImportWindowController::SaveSnapshot {
    // Refers to blocks and lines by position instead of by pointer, because the worker creates new
    // stored objects in the same order and can look them up with the same index.
    struct Link {
        qint32 status = 0;
        std::ptrdiff_t block = -1; // positions in current and nodes; -1: not in the lists
        std::ptrdiff_t node = -1;
        std::vector<std::ptrdiff_t> mergeBlocks;
        std::vector<std::ptrdiff_t> mergeNodes;
    };
    std::vector<ZNAutoDetectionScriptNode> nodes;
    std::vector<ZNWaveFormAudioBlockDescription> original;
    std::vector<ZNWaveFormAudioBlockDescription> current;
    std::vector<Link> links;
    // Kept as an id since the object itself belongs to another context; the writing context looks
    // up its own instance.
    std::optional<ObjectId> mediaFile;
    QByteArray audioData;
    double audioBlockMergeThreshold = 0.0;
    double oneSecondInPoints = 0.0;
    double audioBlockMinimumLength = 0.0;
};

namespace {

// Compares by identity, not by content: in a list of a, b, c the item b gives 1, and an equal copy
// of b gives -1.
template <typename Ref> std::ptrdiff_t positionIn(const std::vector<Ref>& list, const Ref& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    // The test of item makes a null reference give -1, even if the list itself held a null entry.
    return item && it != list.end() ? it - list.begin() : -1;
}

// Drops the samples and every reference to live objects, so the worker holds nothing through which
// it could reach a link or a stored object in use on the main thread.
ZNWaveFormAudioBlockDescription plainBlock(const ZNWaveFormAudioBlockDescription& block)
{
    ZNWaveFormAudioBlockDescription copy = block;
    copy.fullData = QByteArray();
    copy.connection.reset();
    copy.audioBlock = nullptr;
    copy.detectionAudioBlock = nullptr;
    return copy;
}

} // namespace

// Must run on the main thread, where the review edits these lists. No line or block is skipped, so
// positions found in the live lists are equally valid in the snapshot's vectors.
ZNAutoDetectionImportWindowController::SaveSnapshot ZNAutoDetectionImportWindowController::snapshotForSave() const
{
    SaveSnapshot snapshot;
    for (const ZNScriptNodeRef& node : m_scriptNodes) {
        ZNAutoDetectionScriptNode copy = *node;
        copy.connection.reset();
        copy.detectionScriptNode = nullptr;
        snapshot.nodes.push_back(std::move(copy));
    }
    for (const ZNAudioBlockRef& block : m_originalAudioBlocks)
        snapshot.original.push_back(plainBlock(*block));
    for (const ZNAudioBlockRef& block : m_audioBlocks)
        snapshot.current.push_back(plainBlock(*block));
    for (const ZNConnectionRef& connection : m_connections) {
        // Proposed links are not saved, so a restored pass comes back without them, and adding or
        // dropping one does not by itself change the fingerprint.
        if (connection->status == ZNAutoDetectionConnection::kStatusProposed)
            continue;
        SaveSnapshot::Link link;
        link.status = connection->status;
        // A link whose main block or line is not in the lists is still kept, with -1 there; merge
        // entries that are not found are left out instead.
        link.block = positionIn(m_audioBlocks, connection->audioBlock);
        link.node = positionIn(m_scriptNodes, connection->scriptNode);
        for (const ZNAudioBlockRef& block : connection->mergeBlocks)
            if (const std::ptrdiff_t at = positionIn(m_audioBlocks, block); at >= 0)
                link.mergeBlocks.push_back(at);
        for (const ZNScriptNodeRef& node : connection->mergeNodes)
            if (const std::ptrdiff_t at = positionIn(m_scriptNodes, node); at >= 0)
                link.mergeNodes.push_back(at);
        snapshot.links.push_back(std::move(link));
    }
    if (m_mediaFile)
        snapshot.mediaFile = m_mediaFile->objectId();
    snapshot.audioData = m_audioData;
    snapshot.audioBlockMergeThreshold = m_audioBlockMergeThreshold;
    snapshot.oneSecondInPoints = m_oneSecondInPoints;
    snapshot.audioBlockMinimumLength = m_audioBlockMinimumLength;
    return snapshot;
}

// Hashes the values in a fixed order, so the same content in another list order counts as a
// different state. A field added to the snapshot has to be added here too, or a change to it alone
// would be taken for an unchanged pass and not written.
QByteArray ZNAutoDetectionImportWindowController::fingerprint(const SaveSnapshot& snapshot)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Each list is preceded by its size, which keeps neighbouring lists apart: two original blocks
    // and one current block cannot hash like one original and two current with the same values.
    out << quint64(snapshot.nodes.size());
    for (const ZNAutoDetectionScriptNode& node : snapshot.nodes)
        out << node.script << node.index << node.characterName << node.onScreenNote << node.modified
            << node.proposedForAuotmaticMerge;
    for (const auto* blocks : {&snapshot.original, &snapshot.current}) {
        out << quint64(blocks->size());
        // The peak is written as a flag and a value, so a block without a peak differs from one
        // whose peak is 0.0.
        for (const ZNWaveFormAudioBlockDescription& block : *blocks)
            out << block.start << block.end << block.peak.has_value() << block.peak.value_or(0.0) << block.confidence
                << block.recognizedScore << block.recognizedText << block.samplingRate << block.bitDepth
                << block.modified << block.proposedForAuotmaticMerge << block.uuid;
    }
    out << quint64(snapshot.links.size());
    for (const SaveSnapshot::Link& link : snapshot.links) {
        out << link.status << qint64(link.block) << qint64(link.node) << quint64(link.mergeBlocks.size());
        for (const std::ptrdiff_t at : link.mergeBlocks)
            out << qint64(at);
        out << quint64(link.mergeNodes.size());
        for (const std::ptrdiff_t at : link.mergeNodes)
            out << qint64(at);
    }
    out << snapshot.mediaFile.has_value() << (snapshot.mediaFile ? snapshot.mediaFile->uriRepresentation() : QString())
        << snapshot.audioBlockMergeThreshold << snapshot.audioBlockMinimumLength << snapshot.oneSecondInPoints;
    hash.addData(bytes);
    // Fed to the hash directly, which avoids a second copy of the samples in the stream's buffer.
    // At 16 kHz and 2 bytes a sample, an hour of audio is about 115 MB.
    hash.addData(snapshot.audioData);
    return hash.result();
}

void ZNAutoDetectionImportWindowController::rememberProjectState()
{
    m_projectState = fingerprint(snapshotForSave());
}

// Replaces the stored pass as a whole instead of updating it. Lines and blocks are inserted before
// the links, which need the finished objects to point to. Saving the context is left to the
// caller.
void ZNAutoDetectionImportWindowController::writeSnapshot(ObjectContext& context, const SaveSnapshot& snapshot)
{
    resetProgressInContext(context);
    // With neither lines nor working blocks no progress object is written, and a later restore
    // then stops before it reads the media file, the audio and the settings.
    if (!snapshot.nodes.empty() || !snapshot.current.empty()) {
        auto* progress = context.insert<ZNDetectionProgress>();
        progress->setStartedAt(QDateTime::currentDateTimeUtc());
        if (snapshot.mediaFile)
            progress->setProgressMediaFile(static_cast<ZNMediaFile*>(context.objectWithId(*snapshot.mediaFile)));
        // Null samples leave the attribute unset, which the restore reads back as an empty array.
        if (!snapshot.audioData.isNull())
            progress->setAudioData(snapshot.audioData);
        progress->setAudioBlockMergeThreshold(snapshot.audioBlockMergeThreshold);
        // The stored names differ from the members: the zoom level holds the points per second,
        // and the audio threshold below holds the minimum block length.
        progress->setWaveFormZoomLevel(snapshot.oneSecondInPoints);
        progress->setAudioThreshold(snapshot.audioBlockMinimumLength);
    }
    std::vector<ZNDetectionScriptNode*> nodes;
    // Nothing may be skipped in this loop: nodes[i] has to be the object made from
    // snapshot.nodes[i], as the links index into it.
    for (const ZNAutoDetectionScriptNode& node : snapshot.nodes) {
        auto* entity = context.insert<ZNDetectionScriptNode>();
        entity->updateWithAutoDetectionScriptNode(node);
        nodes.push_back(entity);
    }
    const auto insertBlocks = [&context](const std::vector<ZNWaveFormAudioBlockDescription>& blocks, bool original) {
        std::vector<ZNDetectionAudioBlock*> entities;
        for (const ZNWaveFormAudioBlockDescription& block : blocks) {
            auto* entity = context.insert<ZNDetectionAudioBlock>();
            entity->updateWithAutoDetectionAudioBlockDescription(block);
            entity->setIsOriginal(original);
            entities.push_back(entity);
        }
        return entities;
    };
    // The returned objects are not needed here, since links point only to working blocks.
    insertBlocks(snapshot.original, true);
    const std::vector<ZNDetectionAudioBlock*> current = insertBlocks(snapshot.current, false);
    for (const auto& link : snapshot.links) {
        auto* entity = context.insert<ZNDetectionConnection>();
        entity->setStatus(link.status);
        // A position of -1 leaves the relation unset; without this test it would be converted to a
        // huge unsigned index.
        if (link.block >= 0)
            entity->setAudioBlock(current[std::size_t(link.block)]);
        if (link.node >= 0)
            entity->setScriptNode(nodes[std::size_t(link.node)]);
        for (const std::ptrdiff_t at : link.mergeBlocks)
            entity->addMergeBlocks(current[std::size_t(at)]);
        for (const std::ptrdiff_t at : link.mergeNodes)
            entity->addMergeNodes(nodes[std::size_t(at)]);
    }
}

// Starts a save or queues it behind the running one. If B and C are asked for while A is being
// written, one further save follows A, takes the state of that later moment and answers both B and
// C.
void ZNAutoDetectionImportWindowController::saveAutoDetectionStatus(bool flag, std::function<void()> completion)
{
    Q_UNUSED(flag)
    if (m_isProgressSaving) {
        // The running save wrote an older state: this one follows it, and its caller still hears.
        m_saveAgain = true;
        // An empty completion may be queued too; it is tested before it is called.
        m_pendingSaveCompletions.push_back(std::move(completion));
        return;
    }
    std::vector<std::function<void()>> completions;
    completions.push_back(std::move(completion));
    runSave(std::move(completions));
}

// Runs every completion on each path, including those that write nothing, so a caller waiting to
// close is not left hanging. Completions get no result and cannot tell a written state from a
// skipped or failed one.
void ZNAutoDetectionImportWindowController::runSave(std::vector<std::function<void()>> completions)
{
    Document* document = m_document.data();
    // A closing document takes in nothing more; its context would only refuse the save.
    if (!document || m_documentClosing) {
        for (const auto& completion : completions)
            if (completion)
                completion();
        return;
    }
    auto snapshot = std::make_shared<SaveSnapshot>(snapshotForSave());
    // The project holds this state already (a restored pass closed unchanged): writing it again
    // would only mark the project edited.
    const QByteArray state = fingerprint(*snapshot);
    // An empty m_projectState means the stored state is not known, and the snapshot is then
    // written whatever its hash.
    if (!m_projectState.isEmpty() && state == m_projectState) {
        for (const auto& completion : completions)
            if (completion)
                completion();
        return;
    }
    m_projectState = state;
    m_isProgressSaving = true;
    ObjectContext* main = document->managedObjectContext();
    // Registration stays off across the worker's whole run, because the child's save reaches the
    // main context later. The closure posted at the end switches it on again; each disabling needs
    // exactly one such call.
    if (UndoManager* undo = main->undoManager())
        undo->disableUndoRegistration();
    std::shared_ptr<ObjectContext> child(main->createChildContext());
    // Guarded separately from the controller, which may be destroyed while the worker still
    // writes; undo registration must come back as long as the document lives.
    const QPointer<Document> documentGuard(document);
    workers().start(
        [child, snapshot, documentGuard, guard = QPointer(this), completions = std::move(completions)]() mutable {
            if (child) {
                // From here until the post the worker touches only the child context and the
                // snapshot, not the controller's members.
                writeSnapshot(*child, *snapshot);
                ZNError error;
                // A failure is only logged; the steps below run just the same, so undo
                // registration returns and the completions are called.
                if (!child->save(&error))
                    qCWarning(lcVoiceRecognition).noquote() << "The detection state was not saved:" << error.message;
            }
            // Freed here: a copy of the whole project takes the main thread several frames to free.
            child.reset();
            mainQueue().post([documentGuard, guard, completions = std::move(completions)]() mutable {
                if (documentGuard)
                    if (UndoManager* undo = documentGuard->managedObjectContext()->undoManager())
                        undo->enableUndoRegistration();
                if (guard)
                    guard->m_isProgressSaving = false;
                for (const auto& completion : completions)
                    if (completion)
                        completion();
                if (guard && guard->m_saveAgain) {
                    guard->m_saveAgain = false;
                    // The waiting list is emptied before the next save starts, so requests made
                    // during that save gather in a new list and no completion runs twice.
                    guard->runSave(std::exchange(guard->m_pendingSaveCompletions, {}));
                }
            });
        });
}

// Lines and blocks are loaded before the links, because each link is rebuilt against the lists
// already filled. Without a progress object the media file, the samples and the settings keep
// their present values.
void ZNAutoDetectionImportWindowController::restoreAutoDetectionStatus()
{
    // Whatever way it ends, what was read is what the project holds.
    struct Remember {
        ZNAutoDetectionImportWindowController* controller;
        // Runs on every return, after the members below have been set, so closing a restored pass
        // without changes finds an equal fingerprint and writes nothing.
        ~Remember() { controller->rememberProjectState(); }
    } remember{this};
    m_scriptNodes.clear();
    m_originalAudioBlocks.clear();
    m_audioBlocks.clear();
    m_connections.clear();
    if (!m_document)
        return;
    ObjectContext& context = *m_document->managedObjectContext();
    for (ZNDetectionScriptNode* entity : ZNDetectionState::scriptNodes(context))
        m_scriptNodes.push_back(ZNAutoDetectionScriptNode::fromDetectionScriptNode(entity));
    for (ZNDetectionAudioBlock* entity : ZNDetectionState::audioBlocks(context, true))
        m_originalAudioBlocks.push_back(
            std::make_shared<ZNWaveFormAudioBlockDescription>(entity->autoDetectionAudioBlockDescription()));
    for (ZNDetectionAudioBlock* entity : ZNDetectionState::audioBlocks(context, false))
        m_audioBlocks.push_back(
            std::make_shared<ZNWaveFormAudioBlockDescription>(entity->autoDetectionAudioBlockDescription()));
    for (ZNDetectionConnection* entity : context.fetch<ZNDetectionConnection>())
        m_connections.push_back(
            ZNAutoDetectionConnection::fromDetectionConnection(entity, m_audioBlocks, m_scriptNodes));

    const ZNDetectionProgress* progress = ZNDetectionState::progress(context);
    if (!progress)
        return;
    m_mediaFile = progress->progressMediaFile();
    // The flag follows the presence of a media file, not of stored samples, and is left as it was
    // when there is no file.
    if (m_mediaFile)
        m_hasAudioData = true;
    m_audioData = progress->audioData().value_or(QByteArray());
    // A value missing from the project leaves the current setting alone, such as the initial 0.2
    // seconds; a stored one is also passed to the view's control.
    if (const auto gap = progress->audioBlockMergeThreshold()) {
        m_audioBlockMergeThreshold = *gap;
        if (m_view)
            m_view->showAudioBlockMergeThreshold(*gap);
    }
    if (const auto minimum = progress->audioThreshold()) {
        m_audioBlockMinimumLength = *minimum;
        if (m_view)
            m_view->showAudioBlockMinimumLength(*minimum);
    }
    if (const auto zoom = progress->waveFormZoomLevel()) {
        m_hasStoreZoomLevel = true;
        m_oneSecondInPoints = *zoom;
    }
}

bool ZNAutoDetectionImportWindowController::hasDetectionProgress() const
{
    return m_document && ZNDetectionState::hasDetectionProgress(*m_document->managedObjectContext());
}

// The completion runs only on success: without a media file or document nothing happens, and a
// failed load shows an error instead.
void ZNAutoDetectionImportWindowController::restoreAutoDetectionMediaAsset(std::function<void()> completion)
{
    if (!m_mediaFile || !m_document)
        return;
    const std::optional<QUrl> url = m_mediaFile->mediaAssetURLWithDocument(m_document.data(), false);
    // Remembered so that an answer arriving after a reset or a new pass is dropped; it would
    // otherwise act on a pass that no longer exists.
    const quint64 generation = m_passGeneration;
    ZNAssistantAudioLoader::loadMediaAsset(url ? url->toLocalFile() : QString(),
                                           [guard = QPointer(this), completion = std::move(completion),
                                            generation](Expected<std::shared_ptr<MediaAsset>> asset) {
                                               if (!guard || guard->m_passGeneration != generation)
                                                   return;
                                               if (!asset) {
                                                   guard->showError(asset.error().message);
                                                   return;
                                               }
                                               mainQueue().post(completion);
                                           },
                                           {});
}

// A failure is logged and not reported to the caller, which carries on.
void ZNAutoDetectionImportWindowController::resetProgressInContext(ObjectContext& context)
{
    ZNError error;
    if (!ZNDetectionState::resetProgressInContext(context, &error))
        qCWarning(lcVoiceRecognition).noquote() << "The saved detection was not deleted:" << error.message;
}

// Changes memory only: the stored pass and m_projectState stay, so the next save compares the
// emptied lists with what the project was last known to hold.
void ZNAutoDetectionImportWindowController::resetProgressState()
{
    ++m_passGeneration; // answers of the pass being dropped no longer count
    for (const ZNConnectionRef& connection : m_connections)
        connection->reset();
    m_connections.clear();
    m_scriptNodes.clear();
    m_audioBlocks.clear();
    m_mediaFile = nullptr;
    m_audioData = QByteArray();
    m_hasAudioData = false;
    m_connectionGenerated = false;
    m_hasContent = false;
    m_isLoading = false;
    if (m_view)
        m_view->clearReview();
}

// Every link that is not proposed counts as imported. If such a link joins blocks A and B while C
// is unlinked, A and B leave the list and C stays.
void ZNAutoDetectionImportWindowController::resetImportedConnections()
{
    ZNConnectionList kept;
    // Plain pointers are enough, as they are only compared by address and m_connections still
    // holds the links until the lists have been filtered.
    std::vector<ZNWaveFormAudioBlockDescription*> goneBlocks;
    std::vector<ZNAutoDetectionScriptNode*> goneNodes;
    for (const ZNConnectionRef& connection : m_connections) {
        if (connection->status == ZNAutoDetectionConnection::kStatusProposed) {
            kept.push_back(connection);
            continue;
        }
        for (const ZNAudioBlockRef& block : connection->allAudioBlocks())
            goneBlocks.push_back(block.get());
        // The main block is added separately from the merged ones; a pointer listed twice does no
        // harm, since the list is only searched.
        if (connection->audioBlock)
            goneBlocks.push_back(connection->audioBlock.get());
        for (const ZNScriptNodeRef& node : connection->allScriptNodes())
            goneNodes.push_back(node.get());
        if (connection->scriptNode)
            goneNodes.push_back(connection->scriptNode.get());
    }
    const auto isGone = [](const auto& gone, const auto& item) {
        return std::find(gone.begin(), gone.end(), item.get()) != gone.end();
    };
    std::erase_if(m_audioBlocks, [&](const ZNAudioBlockRef& block) { return isGone(goneBlocks, block); });
    std::erase_if(m_scriptNodes, [&](const ZNScriptNodeRef& node) { return isGone(goneNodes, node); });
    m_connections = std::move(kept);
    // Any remaining line or working block ends the work here, without touching the project. The
    // original blocks do not count.
    if (!m_scriptNodes.empty() || !m_audioBlocks.empty() || !m_document)
        return;
    // At once, so the save that follows an import starts from the emptied state.
    m_projectState.clear();
    ObjectContext* context = m_document->managedObjectContext();
    UndoManager* undo = context->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    resetProgressInContext(*context);
    // Handles the deletions while undo registration is still off; left pending, they would be
    // processed after it is on again.
    context->processPendingChanges();
    if (undo)
        undo->enableUndoRegistration();
}

} // namespace zn
