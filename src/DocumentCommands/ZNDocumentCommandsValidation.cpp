// Whether each menu command may run now, with its title and mark.

#include "DocumentCommands/ZNDocumentCommands.h"

#include "DocumentCommands/ZNDocumentCommandsPrivate.h"
#include "Models/ZNProject.h"

namespace zn {

using namespace documentcommands;

namespace {

// The script predicate that alone decides a row.
std::optional<ZNScriptQuery> scriptQueryOf(A action)
{
    using Q = ZNScriptQuery;
    // An action listed here never reaches the switch in validateAction, so a title, a mark or a
    // further condition added there for it would have no effect. To give it one, take its case out
    // of this switch first.
    switch (action) {
    case A::AddLine:
        return Q::CanAddLine;
    case A::DeleteScene:
        return Q::CanDeleteScene;
    case A::DeleteLine:
        return Q::CanDeleteLine;
    case A::DeleteSelectedNode:
        return Q::CanDeleteSelectedNodes;
    case A::Copy:
        return Q::CanCopy;
    case A::Cut:
        return Q::CanCut;
    case A::Paste:
        return Q::CanPaste;
    case A::SelectPrevLine:
        return Q::CanSelectPrevLine;
    case A::SelectNextLine:
        return Q::CanSelectNextLine;
    case A::SelectPreviousScene:
        return Q::CanSelectPrevScene;
    case A::SelectNextScene:
        return Q::CanSelectNextScene;
    case A::SplitScene:
        return Q::CanSplitScene;
    // Marking lines done or undone and resetting word times share one condition, that the
    // selection holds nothing but filmed lines.
    case A::DoneSelectedLines:
    case A::UndoneSelectedLines:
    case A::ResetWordTimesByWordLength:
    case A::ResetWordTimesEvenly:
        return Q::OnlyFilmedLinesSelected;
    case A::SpotLineStart:
        return Q::CanSpotLineStart;
    case A::SpotLineEnd:
        return Q::CanSpotLineEnd;
    case A::AdvancedPaste:
        return Q::CanDoAdvancedPaste;
    case A::SplitLine:
        return Q::OnlyOneFilmedLineSelected;
    case A::AdjustDurationNotToOverlap:
    case A::AdjustEndTimesToNextStartTimes:
        return Q::HasCurrentFilmedLine;
    case A::MergeScenes:
        return Q::CanMergeScenes;
    case A::MergeSelectedLine:
        return Q::CanMergeSelectedLine;
    case A::ToggleDetailEditor:
        return Q::OnlyOneItemSelected;
    // Actions whose answer needs more than one predicate, a title or a mark are left to
    // validateAction.
    default:
        return std::nullopt;
    }
}

// Sets the enabled state alone. Title, mark and visibility keep their defaults until a case fills
// them in.
ZNCommandValidation enabledIf(bool enabled)
{
    ZNCommandValidation v;
    v.enabled = enabled;
    return v;
}

} // namespace

// Without a transport the text is the one for time 0. It is kept together with its time and
// formatted again only when the time differs, since two menu titles ask for it at each validation.
QString ZNDocumentCommands::currentTimeCodeText()
{
    ZNCommandTransport* transport = m_document->transport();
    const double time = transport ? transport->currentTime() : 0.0;
    if (!m_timeCodeText || m_timeCodeText->first != time)
        m_timeCodeText = std::pair{time, m_document->timeCodeText(time)};
    return m_timeCodeText->second;
}

// The answer is found in three stages: script support, then the single script predicate, then the
// switch. The order matters, because a predicate is asked only of a script that supports the
// action. The tag is used only by the rate and overlay items, which share one action each.
ZNCommandValidation ZNDocumentCommands::validateAction(Action action, int tag)
{
    ZNCommandTransport* transport = m_document->transport();
    ZNCommandScript* script = m_document->script();
    ZNCommandTimeline* timeline = m_document->timeline();
    // False also when there is no transport, so commands that test only this, such as
    // RevertDocument, stay enabled then. A start that is still pending does not count as playing
    // here.
    const bool playing = transport && transport->isPlaying();

    if (const std::optional<ZNScriptAction> scriptAction = scriptActionOf(action)) {
        if (!script || !script->supports(*scriptAction))
            return enabledIf(false);
    }
    if (const std::optional<ZNScriptQuery> query = scriptQueryOf(action))
        return enabledIf(script && script->test(*query, nullptr));

    switch (action) {
    // The support test above has already turned away a missing script, so this action has no
    // further condition; the scene commands further down are in the same position.
    case A::AddScene:
        return enabledIf(script != nullptr);
    case A::SaveDocument:
        return enabledIf(!m_document->isSaving());
    // Moving the position needs a transport that is standing still, so both a missing and a
    // playing one disable these.
    case A::GotoTimecode:
    case A::LocateToStart:
    case A::LocateToEnd:
        return enabledIf(transport && !playing);
    case A::RevertDocument:
    case A::SaveDocumentAs:
    case A::DuplicateDocument:
    case A::BrowseVersions:
        return enabledIf(!playing);
    // The movie and its sound come from the media in use.
    case A::ExportAudioOnly:
        // The sound can be exported only from media that is not remote, while the movie export
        // below accepts remote media too.
        return enabledIf(m_document->hasMediaInUse() && !m_document->usingRemoteMediaFile());
    case A::ExportVideo:
        return enabledIf(m_document->hasMediaInUse());
    case A::ExportForSyncAnalysis:
        return enabledIf(m_document->project() && !m_document->usingRemoteMediaFile());
    case A::MergeSubProject:
    case A::MergeOoonaProject:
    case A::StartValidateProject:
    case A::OpenVideoOutputConfiguration:
        return enabledIf(m_document->project() != nullptr);
    case A::ToggleLooping: {
        ZNCommandValidation v = enabledIf(transport && !m_localRecordingMode);
        // Validation also corrects the state here: looping is switched off when the transport is
        // missing or cannot loop, and observers are told. Later validations find it off already
        // and send nothing.
        if (!transport || !transport->canConfigureLoop()) {
            setLoopEnabled(false);
            v.checked = false;
        } else {
            v.checked = m_loopEnabled;
        }
        return v;
    }
    case A::ShowMarkerNavigator: {
        ZNCommandValidation v = enabledIf(timeline != nullptr);
        v.checked = timeline && timeline->markerNavigatorVisible();
        return v;
    }
    case A::SelectPreviousMarker:
        return enabledIf(transport && timeline && timeline->previousMarkerTime(transport->currentTime()));
    case A::SelectNextMarker:
        return enabledIf(transport && timeline && timeline->nextMarkerTime(transport->currentTime()));
    case A::SelectPrevLineOfCharacter:
    case A::SelectNextLineOfCharacter: {
        QString title;
        // The script may supply a title through the second argument. It is used even when the
        // command is disabled, and an empty one leaves the default title in place.
        const bool can = script && script->test(action == A::SelectPrevLineOfCharacter
                                                    ? ZNScriptQuery::CanSelectPrevLineOfSelectedCharacter
                                                    : ZNScriptQuery::CanSelectNextLineOfSelectedCharacter,
                                                &title);
        ZNCommandValidation v = enabledIf(can);
        if (!title.isEmpty())
            v.title = title;
        return v;
    }
    case A::CloudPushProject: {
        ZNCommandCloud* cloud = m_document->cloud();
        ZNProject* project = m_document->project();
        // A missing UUID and an empty one both count as not uploaded. The title follows this
        // alone, so it can read Sync project while the item is disabled because nobody is logged
        // in.
        const bool uploaded = project && !project->cloudUUID().value_or(QString()).isEmpty();
        ZNCommandValidation v = enabledIf(cloud && cloud->loggedIn());
        v.title = uploaded ? tr("Sync project...") : tr("Upload project...");
        return v;
    }
    case A::AddMarker: {
        ZNCommandValidation v = enabledIf(transport && timeline);
        // The title is set even when the item is disabled; without a transport it shows the text
        // for time 0.
        v.title = tr("Add marker at %1").arg(currentTimeCodeText());
        return v;
    }
    case A::SplitSceneFromCurrentTime: {
        const QString text = currentTimeCodeText();
        // One result drives both the state and the title, so the time appears only when the split
        // is possible.
        const bool can = script && script->test(ZNScriptQuery::CanSplitSceneFromCurrentTime, nullptr);
        ZNCommandValidation v = enabledIf(can);
        v.title = can ? tr("Split scene from %1").arg(text) : tr("Can't split scene here");
        return v;
    }
    case A::PlaybackSubmenu: {
        ZNCommandValidation v = enabledIf(true);
        v.title = m_localRecordingMode ? tr("Record") : tr("Playback");
        return v;
    }
    case A::PlaybackRateSubmenu:
        return enabledIf(transport && !m_localRecordingMode);
    case A::PlayStop: {
        // The title depends on the recording mode and names both directions, because this one item
        // starts and stops.
        ZNCommandValidation v = enabledIf(transport && m_document->canStartPlayback());
        v.title = m_localRecordingMode ? tr("Record selected line(s)/Stop") : tr("Play/Stop");
        return v;
    }
    case A::PlaySelectedLines: {
        ZNCommandValidation v =
            enabledIf(transport && script && script->test(ZNScriptQuery::OnlyFilmedLinesSelected, nullptr));
        v.title = m_localRecordingMode ? tr("Record from selected line/Stop") : tr("Play selected line(s)");
        return v;
    }
    case A::PlaybackRate: {
        ZNCommandValidation v = enabledIf(transport && !m_localRecordingMode);
        // With tag 2 the item is marked while the rate is 1.5. After an index out of range the
        // item with tag 1 is marked, because updatePlaybackRate stores 1.
        v.checked = tag == m_rateIndex;
        return v;
    }
    case A::FpsChange: {
        const float rate = m_document->frameRate();
        // 25 has an exact float form, so the direct comparison holds for a rate of exactly 25. At
        // any other rate, or without a project, the item is hidden and not just greyed out.
        ZNCommandValidation v = enabledIf(m_document->project() && rate == 25.0f);
        v.hidden = !v.enabled;
        return v;
    }
    case A::RequestRecord:
        return enabledIf(transport && script && script->test(ZNScriptQuery::OnlyFilmedLinesSelected, nullptr));
    case A::TimelineZoomIn:
    case A::TimelineZoomOut:
    case A::ResetTrackHeights:
        return enabledIf(timeline != nullptr);
    case A::ExpandAllScenes:
    case A::CollapseAllScenes:
    case A::RemoveUnusedSceneCharacters:
        return enabledIf(script != nullptr);
    case A::SingleLineHighlight:
    case A::IncreaseScrollSpeed:
    case A::DecreaseScrollSpeed:
        return enabledIf(m_document->project() && m_document->project()->currentSetting());
    case A::OverlayMenuItem: {
        ZNCommandValidation v = enabledIf(m_document->project() && m_document->project()->currentSetting());
        // A tag that is not in the overlay table gives no mark, but does not disable the item.
        v.checked = overlayMark(tag).value_or(false);
        return v;
    }
    case A::SaveSnapshot:
    case A::OpenSnapshotDir:
    case A::RemoveSnapshots:
        return enabledIf(m_document->snapshots() != nullptr);
    case A::DebugMidiPlay:
    case A::DebugStreamer:
        return enabledIf(m_document->hostCommands() != nullptr);
    // Needs neither a project nor a cloud connection, unlike the cloud commands in the last group.
    case A::ExportLanguageListForCloud:
        return enabledIf(true);
    case A::ShowRecordingSheet:
        return enabledIf(m_document->project() && m_document->canShowRecordingSheet());
    case A::OpenExternalServiceConfig:
        return enabledIf(m_document->canShowExternalServiceConfig());
    case A::ImportAssistant:
        return enabledIf(m_document->project() && m_document->canShowImportAssistant());
    case A::ToggleHighPerformance: {
        ZNCommandValidation v = enabledIf(true);
        v.checked = m_document->isHighPerformanceModeEnabled();
        return v;
    }
    // These need both an open project and a cloud object; being logged in is not tested here.
    case A::ResetCloudVersion:
    case A::ResetAllUUIDs:
    case A::ResetAllCloudData:
    case A::ExportJSONFileForCloud:
        return enabledIf(m_document->project() && m_document->cloud());
    // An action without a case above is disabled, so a forgotten one shows as a greyed item and
    // cannot run by mistake.
    default:
        return enabledIf(false);
    }
}

} // namespace zn
