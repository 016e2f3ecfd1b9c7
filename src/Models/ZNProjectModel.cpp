/*
 * Builds the schema of a project store: the stored attributes of each entity, its relationships
 * with their inverses and delete rules, and the computed keys that controls read and edit.
 * sharedModel installs the language delimiter table first, then has buildModel declare the
 * entities one after another, register the migration hook and finalize the result, which is kept
 * in a static and handed out as const. Each relationship is declared from both ends by name, so a
 * change at one end needs the matching change at the other. Computed keys store nothing: their
 * lambdas cast the generic object to its entity class and call the getter or setter there.
 */
#include "Models/ZNProjectModel.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionProgress.h"
#include "Models/ZNDetectionScriptNode.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNExactRateMigration.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWaveFormAudioBlock.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "Models/ZNWord.h"

namespace zn {

namespace {

// The rule applies when the object that declares the relationship is deleted: with Cascade, the
// objects at the other end are deleted too.
constexpr DeleteRule Cascade = DeleteRule::Cascade;
// With Nullify the other end survives and only the link is cleared. Owned objects point back to
// their owner this way, so deleting a word leaves its spoken line in place.
constexpr DeleteRule Nullify = DeleteRule::Nullify;

// Turns the plain literals below into the QString names that the builder takes; the names are
// ASCII, which Latin-1 carries over unchanged.
QString S(const char* name)
{
    return QString::fromLatin1(name);
}

std::shared_ptr<const ObjectModel> buildModel()
{
    // The model stays mutable inside this function and becomes a pointer to const on return, so
    // every declaration has to be made before then.
    auto model = std::make_shared<ObjectModel>(ZNProjectModel::kSchemaVersion);
    // Entities are awoken in this order after a load: the project and its settings first, then
    // languages and characters, then the script tree from the words up, so that a scene's counts,
    // taken from its lines, are those of lines already refreshed.

    {
        // The builder gets a name here, unlike the chained calls further down, because the macro
        // expands to separate statements and the colour loop adds its own.
        EntityBuilder b = model->entity<ZNProjectSetting>(S("ZNProjectSetting"));
// One statement per row of the settings table. The kind, factory and groups columns are dropped,
// so the factory values are not model defaults: they reach the object when ZNProjectSetting
// applies them.
#define ZN_SETTING_DECLARE(name, Name, kind, factory, groups) b.attribute(ZNProjectSetting::Keys::name);
        ZN_PROJECT_SETTING_ATTRIBUTES(ZN_SETTING_DECLARE)
#undef ZN_SETTING_DECLARE
        b.attribute(ZNProjectSetting::ProjectState)
            .toOne(ZNProjectSetting::Project, S("ZNProject"), S("setting"), Nullify);
        // The colour settings as colours, for controls bound by key.
        for (const QString& property : ZNProjectSetting::colourPropertyNames())
            b.computed(
                property,
                [property](const ManagedObject& o) {
                    // The lambda stays in the model after the list of names is gone, so it holds
                    // its own copy of the name and looks the colour up by it at each read.
                    return QVariant(
                        ZNProjectSetting::colourProperty(static_cast<const ZNProjectSetting&>(o), property));
                },
                [property](ManagedObject& o, const QVariant& v) {
                    // A value that cannot be turned into a colour becomes an invalid QColor, which
                    // clears the stored attribute. The result is false when no colour has this
                    // name.
                    return ZNProjectSetting::setColourProperty(static_cast<ZNProjectSetting&>(o), property,
                                                               v.value<QColor>());
                });
    }

    // Deleting the project takes its settings, media files and script nodes, and through their own
    // Cascade rules the waveforms, words and scene entries below them. Languages, characters and
    // timeline markers have no relationship to the project, so its deletion leaves them in the
    // store.
    model->entity<ZNProject>(S("ZNProject"))
        .attribute(ZNProject::Name)
        .attribute(ZNProject::CreatedAt)
        .attribute(ZNProject::PullUp)
        .attribute(ZNProject::PullDown)
        .attribute(ZNProject::LocalVersion)
        .attribute(ZNProject::RemoteVersion)
        .attribute(ZNProject::LastSynchronisedLocalVersion)
        .attribute(ZNProject::LocalVersionUpdatedBy)
        .attribute(ZNProject::RemoteVersionUpdatedBy)
        .attribute(ZNProject::LastSynchronisedAt)
        .attribute(ZNProject::JustSynchronisedWithCloud)
        .attribute(ZNProject::CloudUUID)
        .attribute(ZNProject::ModifiedAfterSync)
        .attribute(ZNProject::AdditionalTTALFields)
        .attribute(ZNProject::MasterFrameRate)
        .attribute(ZNProject::MasterDropFrames)
        .attribute(ZNProject::MasterAsFeetAndFrames)
        .attribute(ZNProject::MasterStartOffsetTime)
        .toOne(ZNProject::Setting, S("ZNProjectSetting"), S("project"), Cascade)
        .toMany(ZNProject::MediaFile, S("ZNMediaFile"), S("project"), Cascade)
        .toMany(ZNProject::ScriptNode, S("ZNScriptNode"), S("project"), Cascade);

    // The two relationships differ on deletion: spoken lines go, and their words with them by
    // ZNSpokenLine's own rule, while waveform data stays with its media file and merely loses its
    // language.
    model->entity<ZNLanguage>(S("ZNLanguage"))
        .attribute(ZNLanguage::Code)
        .attribute(ZNLanguage::Name)
        .attribute(ZNLanguage::IsDefault)
        .attribute(ZNLanguage::IsSecondary)
        .attribute(ZNLanguage::UseDelimeterBetweenWords)
        .attribute(ZNLanguage::Delimiter)
        // A spoken line exists only in its language.
        .toMany(ZNLanguage::SpokenLine, S("ZNSpokenLine"), S("language"), Cascade)
        .toMany(ZNLanguage::WaveData, S("ZNWaveFormData"), S("language"), Nullify);

    // Show is the one attribute here with a model default, so a new character starts as shown
    // without anyone setting it.
    model->entity<ZNCharacter>(S("ZNCharacter"))
        .attribute(ZNCharacter::Name)
        .attribute(ZNCharacter::Order)
        .attribute(ZNCharacter::ColorHex)
        .attribute(ZNCharacter::ForegroundColorHex)
        .attribute(ZNCharacter::Gender)
        .attribute(ZNCharacter::ActorName)
        .attribute(ZNCharacter::Talent)
        .attribute(ZNCharacter::CharacterDesc)
        .attribute(ZNCharacter::MiscInfo)
        .attribute(ZNCharacter::CharacterType)
        .attribute(ZNCharacter::RateType)
        .attribute(ZNCharacter::Rate)
        .attribute(ZNCharacter::CompletionDate)
        .attribute(ZNCharacter::ShouldBeReported)
        .attribute(ZNCharacter::Active)
        .attribute(ZNCharacter::Show, {.defaultValue = true})
        .attribute(ZNCharacter::IsFiltered)
        .attribute(ZNCharacter::KeyTTAL)
        .attribute(ZNCharacter::Uuid)
        .attribute(ZNCharacter::CreatedAt)
        .attribute(ZNCharacter::ModifiedAfterSync)
        // Lines keep their text when their character goes; the scene entries and phonic
        // markers belong to the character.
        .toMany(ZNCharacter::FilmedLine, S("ZNFilmedLine"), S("character"), Nullify)
        .toMany(ZNCharacter::SceneOption, S("ZNSceneCharacterOption"), S("character"), Cascade)
        .toMany(ZNCharacter::DetectionSymbol, S("ZNDetectionSymbol"), S("character"), Cascade);

    // Base of spoken lines, filmed lines and scenes, which inherit these attributes and the tree
    // links; being abstract, it has no objects of its own. Child cascades and Parent nullifies, so
    // a deletion runs down the tree and not up: a node with two children that have two children
    // each takes 1 + 2 + 4 = 7 nodes with it, and its parent remains.
    model->entity<ZNScriptNode>(S("ZNScriptNode"))
        .abstract()
        .attribute(ZNScriptNode::Name)
        .attribute(ZNScriptNode::Note)
        .attribute(ZNScriptNode::Uuid)
        .attribute(ZNScriptNode::Show)
        .attribute(ZNScriptNode::FilteredIn)
        .attribute(ZNScriptNode::CreatedAt)
        .attribute(ZNScriptNode::ModifiedAfterSync)
        .toOne(ZNScriptNode::Parent, S("ZNScriptNode"), S("child"), Nullify)
        .toMany(ZNScriptNode::Child, S("ZNScriptNode"), S("parent"), Cascade)
        .toOne(ZNScriptNode::Project, S("ZNProject"), S("scriptNode"), Nullify);

    // A word is no script node: it has no place in the parent and child tree and hangs on its
    // spoken line by a relationship of its own. Declared ahead of ZNSpokenLine, words are awoken
    // before the line that holds them.
    model->entity<ZNWord>(S("ZNWord"))
        .attribute(ZNWord::Name)
        .attribute(ZNWord::Location)
        .attribute(ZNWord::Length)
        .attribute(ZNWord::NormalStart)
        .attribute(ZNWord::NormalDuration)
        .attribute(ZNWord::Uuid)
        .toOne(ZNWord::SpokenLine, S("ZNSpokenLine"), S("word"), Nullify);

    // A spoken line can be deleted along two paths: with its language, or with the node above it
    // through the inherited child relationship. Deleting the line itself takes its words and
    // leaves both the language and the parent.
    model->entity<ZNSpokenLine>(S("ZNSpokenLine"), S("ZNScriptNode"))
        .attribute(ZNSpokenLine::StartOffset)
        .attribute(ZNSpokenLine::Duration)
        .attribute(ZNSpokenLine::AnchorStartTime)
        .attribute(ZNSpokenLine::AnchorDuration)
        .attribute(ZNSpokenLine::Done)
        .attribute(ZNSpokenLine::OnScreenNote)
        .attribute(ZNSpokenLine::OnScreenOption)
        .attribute(ZNSpokenLine::ScreenPosition)
        .attribute(ZNSpokenLine::ColourTagHex)
        .attribute(ZNSpokenLine::KeyTTAL)
        .toOne(ZNSpokenLine::Language, S("ZNLanguage"), S("spokenLine"), Nullify)
        .toMany(ZNSpokenLine::Word, S("ZNWord"), S("spokenLine"), Cascade);

    // The place between ZNSpokenLine and ZNScene matters: declared after ZNScene, filmed lines
    // would be awoken too late for the counts that a scene takes from them. Text such as name and
    // note comes from ZNScriptNode.
    model->entity<ZNFilmedLine>(S("ZNFilmedLine"), S("ZNScriptNode"))
        .attribute(ZNFilmedLine::Start)
        .attribute(ZNFilmedLine::CueNumber)
        .attribute(ZNFilmedLine::KeyTTAL)
        .attribute(ZNFilmedLine::Done)
        .toOne(ZNFilmedLine::Character, S("ZNCharacter"), S("filmedLine"), Nullify);

    model->entity<ZNScene>(S("ZNScene"), S("ZNScriptNode"))
        .attribute(ZNScene::Start)
        .attribute(ZNScene::ReelNumber)
        .attribute(ZNScene::LoopStartNumber)
        .attribute(ZNScene::ColourTagHex)
        .toMany(ZNScene::CharacterOption, S("ZNSceneCharacterOption"), S("scene"), Cascade);

    // Joins one character to one scene, with data that belongs to the pair. Both ends cascade to
    // it, so it goes with whichever is deleted first, while deleting the entry leaves the
    // character and the scene.
    model->entity<ZNSceneCharacterOption>(S("ZNSceneCharacterOption"))
        .attribute(ZNSceneCharacterOption::Order)
        .attribute(ZNSceneCharacterOption::Altitude)
        .toOne(ZNSceneCharacterOption::Character, S("ZNCharacter"), S("sceneOption"), Nullify)
        .toOne(ZNSceneCharacterOption::Scene, S("ZNScene"), S("characterOption"), Nullify);

    // Deleting a media file takes its waveform data along, and with that the audio blocks and
    // detect options, but detection progress stays with its link cleared. Of the computed keys,
    // the first two have a setter; the other four are declared with a getter alone, for display.
    model->entity<ZNMediaFile>(S("ZNMediaFile"))
        .attribute(ZNMediaFile::Name)
        .attribute(ZNMediaFile::OriginalPath)
        .attribute(ZNMediaFile::RelativePath)
        .attribute(ZNMediaFile::Duration)
        .attribute(ZNMediaFile::TotalDuration)
        .attribute(ZNMediaFile::NaturalSizeWidth)
        .attribute(ZNMediaFile::NaturalSizeHeight)
        .attribute(ZNMediaFile::FrameRate)
        .attribute(ZNMediaFile::CurrentFrameRate)
        .attribute(ZNMediaFile::DropFrames)
        .attribute(ZNMediaFile::AsFeetAndFrames)
        .attribute(ZNMediaFile::PullUp)
        .attribute(ZNMediaFile::PullDown)
        .attribute(ZNMediaFile::StartOffsetTime)
        .attribute(ZNMediaFile::LanguageCode)
        .attribute(ZNMediaFile::ExtendedLanguageTag)
        .attribute(ZNMediaFile::SubTypeDesc)
        .attribute(ZNMediaFile::InUse)
        .attribute(ZNMediaFile::Uuid)
        .attribute(ZNMediaFile::CreatedAt)
        .attribute(ZNMediaFile::ModifiedAfterSync)
        .toMany(ZNMediaFile::WaveData, S("ZNWaveFormData"), S("mediaFile"), Cascade)
        .toOne(ZNMediaFile::Project, S("ZNProject"), S("mediaFile"), Nullify)
        .toMany(ZNMediaFile::DetectionProgress, S("ZNDetectionProgress"), S("progressMediaFile"), Nullify)
        // What the media settings show and edit by key.
        .computed(
            S("startOffsetTimecode"),
            [](const ManagedObject& o) { return QVariant(static_cast<const ZNMediaFile&>(o).startOffsetTimecode()); },
            [](ManagedObject& o, const QVariant& v) {
                static_cast<ZNMediaFile&>(o).setStartOffsetTimecode(v.toString());
                // True says that the text was handed over, not that it was a readable timecode.
                return true;
            })
        .computed(
            S("selectedCurrentFrameRateOptionIndex"),
            [](const ManagedObject& o) {
                return QVariant(static_cast<const ZNMediaFile&>(o).selectedCurrentFrameRateOptionIndex());
            },
            [](ManagedObject& o, const QVariant& v) {
                // The setter is called just when the value converts to an integer: "3" selects
                // option 3, while "abc" leaves the frame rate alone and returns false. Whether the
                // index lies within the list is not checked here.
                bool ok = false;
                const qint64 index = v.toLongLong(&ok);
                if (ok)
                    static_cast<ZNMediaFile&>(o).setSelectedCurrentFrameRateOptionIndex(index);
                return ok;
            })
        .computed(S("framerateInfo"),
                  [](const ManagedObject& o) { return QVariant(static_cast<const ZNMediaFile&>(o).framerateInfo()); })
        .computed(S("fileExists"),
                  [](const ManagedObject& o) { return QVariant(static_cast<const ZNMediaFile&>(o).fileExists()); })
        .computed(S("filename"),
                  [](const ManagedObject& o) { return QVariant(static_cast<const ZNMediaFile&>(o).filename()); })
        .computed(S("toolTip"),
                  [](const ManagedObject& o) { return QVariant(static_cast<const ZNMediaFile&>(o).toolTip()); });

    // The waveform itself is marked to load lazily, so a track can be listed by its name, duration
    // or language without it. The detect option and the audio blocks have no life apart from this
    // object and cascade, whereas the media file and the language outlive it.
    model->entity<ZNWaveFormData>(S("ZNWaveFormData"))
        .attribute(ZNWaveFormData::WaveFormData, {.loadsLazily = true})
        .attribute(ZNWaveFormData::Name)
        .attribute(ZNWaveFormData::Duration)
        .attribute(ZNWaveFormData::NumberOfChannels)
        .attribute(ZNWaveFormData::ChannelLayoutName)
        .attribute(ZNWaveFormData::SamplingRate)
        .attribute(ZNWaveFormData::SubTypeDesc)
        .attribute(ZNWaveFormData::LanguageCode)
        .attribute(ZNWaveFormData::ExtendedLanguageTag)
        .attribute(ZNWaveFormData::Order)
        .attribute(ZNWaveFormData::IsDefault)
        .attribute(ZNWaveFormData::UseLinkedLanguage)
        .attribute(ZNWaveFormData::Uuid)
        .attribute(ZNWaveFormData::ModifiedAfterSync)
        .toOne(ZNWaveFormData::MediaFile, S("ZNMediaFile"), S("waveData"), Nullify)
        .toOne(ZNWaveFormData::Language, S("ZNLanguage"), S("waveData"), Nullify)
        .toOne(ZNWaveFormData::DetectOption, S("ZNWaveFormDetectOption"), S("waveFormData"), Cascade)
        .toMany(ZNWaveFormData::AudioBlocks, S("ZNWaveFormAudioBlock"), S("waveFormData"), Cascade)
        // What the media-track settings show and edit by key.
        .computed(S("possibleLanguageNames"),
                  [](const ManagedObject& o) {
                      return QVariant(static_cast<const ZNWaveFormData&>(o).possibleLanguageNames());
                  })
        .computed(
            S("selectedLanguageIndex"),
            [](const ManagedObject& o) {
                return QVariant(static_cast<const ZNWaveFormData&>(o).selectedLanguageIndex());
            },
            [](ManagedObject& o, const QVariant& v) {
                // Same guard as for the frame rate index: a value that is no number is refused
                // before the setter, so the language link stays as it was and the caller sees
                // false.
                bool ok = false;
                const qint64 index = v.toLongLong(&ok);
                if (ok)
                    static_cast<ZNWaveFormData&>(o).setSelectedLanguageIndex(index);
                return ok;
            })
        .computed(S("languageDisplayName"),
                  [](const ManagedObject& o) {
                      return QVariant(static_cast<const ZNWaveFormData&>(o).languageDisplayName());
                  })
        .computed(S("info"),
                  [](const ManagedObject& o) { return QVariant(static_cast<const ZNWaveFormData&>(o).info()); });

    // The inverse key is the plural audioBlocks, while other to-many keys in this model, such as
    // word or child, are singular. These names are plain strings, so the spelling has to be copied
    // exactly.
    model->entity<ZNWaveFormAudioBlock>(S("ZNWaveFormAudioBlock"))
        .attribute(ZNWaveFormAudioBlock::Start)
        .attribute(ZNWaveFormAudioBlock::End)
        .attribute(ZNWaveFormAudioBlock::Peak)
        .attribute(ZNWaveFormAudioBlock::RecognizedText)
        .attribute(ZNWaveFormAudioBlock::RecognizedScore)
        .toOne(ZNWaveFormAudioBlock::WaveFormData, S("ZNWaveFormData"), S("audioBlocks"), Nullify);

    // A new option starts with a peak of 5.0 and a tolerance of 3.0, before anyone edits it. It is
    // tied to one waveform, which takes it along when deleted; deleting the option clears the link
    // and leaves the waveform.
    model->entity<ZNWaveFormDetectOption>(S("ZNWaveFormDetectOption"))
        .attribute(ZNWaveFormDetectOption::Peak, {.defaultValue = 5.0})
        .attribute(ZNWaveFormDetectOption::Tolerance, {.defaultValue = 3.0})
        .toOne(ZNWaveFormDetectOption::WaveFormData, S("ZNWaveFormData"), S("detectOption"), Nullify);

    // Markers have no relationships, so no delete rule of another entity reaches them and no key
    // leads to them from the project. The timecode is derived on each read and has no setter.
    model->entity<ZNTimelineMarker>(S("ZNTimelineMarker"))
        .attribute(ZNTimelineMarker::Time)
        .attribute(ZNTimelineMarker::MarkingName)
        .attribute(ZNTimelineMarker::MarkingColourHex)
        .attribute(ZNTimelineMarker::UniqueKey)
        .attribute(ZNTimelineMarker::ModifiedAfterSync)
        .computed(S("timecode"),
                  [](const ManagedObject& o) { return QVariant(static_cast<const ZNTimelineMarker&>(o).timecode()); });

    model->entity<ZNDetectionSymbol>(S("ZNDetectionSymbol"))
        .attribute(ZNDetectionSymbol::Uuid)
        .attribute(ZNDetectionSymbol::CreatedAt)
        .attribute(ZNDetectionSymbol::ModifiedAfterSync)
        .attribute(ZNDetectionSymbol::SymbolKey)
        .attribute(ZNDetectionSymbol::Start)
        .attribute(ZNDetectionSymbol::Duration)
        .attribute(ZNDetectionSymbol::JustAdded)
        .toOne(ZNDetectionSymbol::Character, S("ZNCharacter"), S("detectionSymbol"), Nullify)
        .computed(
            S("end"), [](const ManagedObject& o) { return QVariant(static_cast<const ZNDetectionSymbol&>(o).end()); },
            [](ManagedObject& o, const QVariant& v) {
                // There is no stored end beside the start and duration; the object works out what
                // a new end means for them. A value that is no number returns false and changes
                // nothing.
                bool ok = false;
                const double end = v.toDouble(&ok);
                if (ok)
                    static_cast<ZNDetectionSymbol&>(o).setEnd(end);
                return ok;
            });

    // Despite its name this entity does not inherit from ZNScriptNode and has none of its
    // attributes or tree links. It can point to a connection in two roles: as the one script node
    // of it, or as one of the many nodes to be merged.
    model->entity<ZNDetectionScriptNode>(S("ZNDetectionScriptNode"))
        .attribute(ZNDetectionScriptNode::Script)
        .attribute(ZNDetectionScriptNode::Index)
        .attribute(ZNDetectionScriptNode::CharacterName)
        .attribute(ZNDetectionScriptNode::OnScreenNote)
        .attribute(ZNDetectionScriptNode::Modified)
        .attribute(ZNDetectionScriptNode::ProposedForAuotmaticMerge)
        .toOne(ZNDetectionScriptNode::Connection, S("ZNDetectionConnection"), S("scriptNode"), Nullify)
        .toOne(ZNDetectionScriptNode::MergeConnection, S("ZNDetectionConnection"), S("mergeNodes"), Nullify);

    // Mirrors the two links of ZNDetectionScriptNode. Both lead to the same entity, so the inverse
    // names tell them apart: audioBlock for the single block, mergeBlocks for the many. No
    // relationship leads from here to the waveform data or the media file.
    model->entity<ZNDetectionAudioBlock>(S("ZNDetectionAudioBlock"))
        .attribute(ZNDetectionAudioBlock::Start)
        .attribute(ZNDetectionAudioBlock::End)
        .attribute(ZNDetectionAudioBlock::Peak)
        .attribute(ZNDetectionAudioBlock::Confidence)
        .attribute(ZNDetectionAudioBlock::RecognizedScore)
        .attribute(ZNDetectionAudioBlock::RecognizedText)
        .attribute(ZNDetectionAudioBlock::SamplingRate)
        .attribute(ZNDetectionAudioBlock::BitDepth)
        .attribute(ZNDetectionAudioBlock::IsOriginal)
        .attribute(ZNDetectionAudioBlock::Modified)
        .attribute(ZNDetectionAudioBlock::ProposedForAuotmaticMerge)
        .attribute(ZNDetectionAudioBlock::Uuid)
        .toOne(ZNDetectionAudioBlock::Connection, S("ZNDetectionConnection"), S("audioBlock"), Nullify)
        .toOne(ZNDetectionAudioBlock::MergeConnection, S("ZNDetectionConnection"), S("mergeBlocks"), Nullify);

    // Pairs one script node with one audio block and gathers further nodes and blocks for a merge.
    // All four links nullify, so removing a connection deletes nothing else: one with a node, a
    // block and two merge blocks leaves those four objects in the store, unlinked.
    model->entity<ZNDetectionConnection>(S("ZNDetectionConnection"))
        .attribute(ZNDetectionConnection::Status)
        .toOne(ZNDetectionConnection::ScriptNode, S("ZNDetectionScriptNode"), S("connection"), Nullify)
        .toOne(ZNDetectionConnection::AudioBlock, S("ZNDetectionAudioBlock"), S("connection"), Nullify)
        .toMany(ZNDetectionConnection::MergeNodes, S("ZNDetectionScriptNode"), S("mergeConnection"), Nullify)
        .toMany(ZNDetectionConnection::MergeBlocks, S("ZNDetectionAudioBlock"), S("mergeConnection"), Nullify);

    // Both ends nullify, so neither the progress nor the media file deletes the other; a progress
    // whose media file is gone has an empty link, which readers must expect. The media file's end
    // is to-many, so one file may have several of these.
    model->entity<ZNDetectionProgress>(S("ZNDetectionProgress"))
        .attribute(ZNDetectionProgress::StartedAt)
        .attribute(ZNDetectionProgress::LastImportAt)
        .attribute(ZNDetectionProgress::AudioData, {.loadsLazily = true})
        .attribute(ZNDetectionProgress::AudioBlockMergeThreshold)
        .attribute(ZNDetectionProgress::AudioThreshold)
        .attribute(ZNDetectionProgress::WaveFormZoomLevel)
        .toOne(ZNDetectionProgress::ProgressMediaFile, S("ZNMediaFile"), S("detectionProgress"), Nullify);

    // Stores at or past the first table version are left alone, so times already converted are not
    // converted again. The stored version is passed on because the older versions differ: by the
    // notes on kSchemaVersion, version 2 already counts 23.976 and 29.97 at the exact rate, and
    // version 1 does not.
    model->setMigrationHook([](ObjectContext& context, int storedVersion) {
        if (storedVersion < ZNExactRateMigration::kFirstTableSchemaVersion)
            ZNExactRateMigration::migrate(context, storedVersion);
    });
    // Comes after the last entity, since relationships name entities that are declared later:
    // ZNProjectSetting, the first one, already refers to ZNProject.
    model->finalize();
    return model;
}

} // namespace

std::shared_ptr<const ObjectModel> ZNProjectModel::sharedModel()
{
    // The lambda makes both steps part of one static initialisation. C++ runs it for the first
    // caller and makes other threads wait, so the delimiter table is in place before anyone holds
    // a model. If it throws, the static stays unset and the next call tries again.
    static const std::shared_ptr<const ObjectModel> model = [] {
        // Word separation follows the same language delimiter table as the languages.
        ZNLanguage::installLanguageDelimiterInfo();
        return buildModel();
    }();
    // The caller gets a further reference; the static keeps its own, so the model stays alive
    // between documents.
    return model;
}

} // namespace zn
