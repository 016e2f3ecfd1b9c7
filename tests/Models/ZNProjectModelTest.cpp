/*
 * Checks the object model of a project as a whole: which entities it declares, what a SQLite store
 * brings back, and what a deletion takes along. The round trip builds a linked graph in one
 * context, saves it, destroys that context and compares the links in a freshly opened one. The
 * deletion test stays in memory and removes first a character, then the project, to tell a link
 * that is cleared from an object that is deleted. A change to entities, attributes or delete rules
 * has to be matched by the names, counts and expectations here.
 */
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionProgress.h"
#include "Models/ZNDetectionScriptNode.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWaveFormAudioBlock.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "Models/ZNWord.h"
#include "Models/ZNUndoManager.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Fetches all objects of one entity and expects exactly one. EXPECT_EQ does not end the test, so
// the result is null when there are none and the first object when there are several. The entity
// name goes into the message because the failing line is the same for every T.
template <typename T> T* single(ObjectContext& context)
{
    const auto all = context.fetch<T>();
    EXPECT_EQ(all.size(), 1u) << context.model().entityFor<T>()->name().toStdString();
    return all.empty() ? nullptr : all.front();
}

TEST(ZNProjectModel, DeclaresEveryEntityOnce)
{
    const auto model = ZNProjectModel::sharedModel();
    // Repeated calls must give the same model, so that contexts created at different places share
    // one set of entity descriptions.
    EXPECT_EQ(model, ZNProjectModel::sharedModel());
    EXPECT_EQ(model->schemaVersion(), 3); // 3: times at the exact rate of every rate of the table
    QStringList names;
    for (const EntityDescription* e : model->entities())
        names << e->name();
    // Sorting makes the check independent of the order of declaration. An entity declared twice
    // would appear twice in the list, so the comparison catches duplicates as well as missing
    // names.
    names.sort();
    EXPECT_EQ(names, (QStringList{"ZNCharacter",
                                  "ZNDetectionAudioBlock",
                                  "ZNDetectionConnection",
                                  "ZNDetectionProgress",
                                  "ZNDetectionScriptNode",
                                  "ZNDetectionSymbol",
                                  "ZNFilmedLine",
                                  "ZNLanguage",
                                  "ZNMediaFile",
                                  "ZNProject",
                                  "ZNProjectSetting",
                                  "ZNScene",
                                  "ZNSceneCharacterOption",
                                  "ZNScriptNode",
                                  "ZNSpokenLine",
                                  "ZNTimelineMarker",
                                  "ZNWaveFormAudioBlock",
                                  "ZNWaveFormData",
                                  "ZNWaveFormDetectOption",
                                  "ZNWord"}));
    // An abstract entity has no objects of its own. Scenes, filmed lines and spoken lines stand in
    // for it, as the scriptNode() count in the round trip shows.
    EXPECT_TRUE(model->entity("ZNScriptNode")->isAbstract());
    // 110 settings, the state dictionary.
    EXPECT_EQ(model->entity("ZNProjectSetting")->attributes().size(), 111u);
    // The table describes the settings only and leaves out the state dictionary. A new setting
    // therefore raises both counts, a new attribute outside the table only the first.
    EXPECT_EQ(ZNProjectSetting::attributeTable().size(), 110u);
}

// One object of every entity, linked as a project links them, survives a save and a reopening
// in the SQLite store with every link and a sample of values.
TEST(ZNProjectModel, WholeGraphSurvivesSqliteRoundTrip)
{
    // Handles events still queued by earlier tests before this one builds its own context.
    drainEvents();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("round.znproj"));
    QString sceneUuid;
    {
        // The first context lives only in this block. Nothing fetched later can be an object left
        // over in memory.
        ObjectContext context(ZNProjectModel::sharedModel());
        context.setUndoManager(std::make_shared<ZNUndoManager>());
        auto* project = context.insert<ZNProject>();
        project->setName(QStringLiteral("Film"));
        project->setMasterFrameRate(23.976f);
        project->setMasterDropFrames(true);
        project->setMasterStartOffsetTime(3600.0);
        auto* setting = project->setting();
        // Inserting a project may already have given it a setting. Only when it has none is one
        // added, so the graph never holds a second, unlinked setting.
        if (!setting) {
            setting = context.insert<ZNProjectSetting>();
            project->setSetting(setting);
        }
        setting->setVideoScrollTextSpeed(180.0);
        setting->setProjectState(QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});

        auto* language = context.insert<ZNLanguage>();
        language->setCode(QStringLiteral("en"));
        auto* character = context.insert<ZNCharacter>();
        character->setName(QStringLiteral("Anna"));
        auto* scene = context.insert<ZNScene>();
        scene->setProject(project);
        scene->setStart(10.0);
        // The scene has a uuid without the test setting one. It is copied out as text because the
        // scene itself is gone once the block ends.
        sceneUuid = *scene->uuid();
        auto* option = context.insert<ZNSceneCharacterOption>();
        option->setScene(scene);
        option->setCharacter(character);
        auto* line = context.insert<ZNFilmedLine>();
        line->setParent(scene);
        // The project is set on the line and the spoken line as well as the parent. The project's
        // own list of script nodes is checked after reopening.
        line->setProject(project);
        line->setCharacter(character);
        line->setStart(11.0);
        auto* spoken = context.insert<ZNSpokenLine>();
        spoken->setParent(line);
        spoken->setProject(project);
        spoken->setLanguage(language);
        spoken->setDuration(2.5);
        auto* word = context.insert<ZNWord>();
        word->setSpokenLine(spoken);
        word->setNormalDuration(1.0);

        auto* media = context.insert<ZNMediaFile>();
        media->setProject(project);
        media->setCurrentFrameRate(24.0f);
        auto* wave = context.insert<ZNWaveFormData>();
        wave->setMediaFile(media);
        wave->setLanguage(language);
        // A block of 8000 bytes stands for real wave data; after reopening only its length is
        // compared.
        wave->setWaveFormData(QByteArray(8000, '\x10'));
        auto* block = context.insert<ZNWaveFormAudioBlock>();
        block->setWaveFormData(wave);
        auto* detect = context.insert<ZNWaveFormDetectOption>();
        detect->setWaveFormData(wave);

        auto* marker = context.insert<ZNTimelineMarker>();
        marker->setTime(42.0);
        auto* symbol = context.insert<ZNDetectionSymbol>();
        symbol->setCharacter(character);
        auto* detectionNode = context.insert<ZNDetectionScriptNode>();
        auto* detectionBlock = context.insert<ZNDetectionAudioBlock>();
        auto* mergedBlock = context.insert<ZNDetectionAudioBlock>();
        // There are two audio blocks, so single() cannot fetch this one later. It is reached
        // through the connection's merge blocks, where this flag is read back.
        mergedBlock->setIsOriginal(false);
        auto* connection = context.insert<ZNDetectionConnection>();
        connection->setScriptNode(detectionNode);
        connection->setAudioBlock(detectionBlock);
        connection->addMergeBlocks(mergedBlock);
        auto* progress = context.insert<ZNDetectionProgress>();
        progress->setProgressMediaFile(media);

        ZNError error;
        // A failed ASSERT leaves the test function, so nothing below runs without a saved file.
        ASSERT_TRUE(context.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
    }

    ZNError openedError;
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    // The opened context must outlive every pointer fetched from it, so it stays owned by the
    // variable above until the test ends.
    ObjectContext& context = *opened;
    auto* project = single<ZNProject>(context);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name(), QStringLiteral("Film"));
    // The rate is held in single precision, so the expected value is a float literal too. The
    // double 23.976 is a slightly different number.
    EXPECT_FLOAT_EQ(project->masterFrameRate(), 23.976f);
    EXPECT_TRUE(project->masterDropFrames());
    EXPECT_EQ(project->masterStartOffsetTime(), 3600.0);
    ASSERT_TRUE(project->setting());
    EXPECT_EQ(project->setting()->videoScrollTextSpeed(), 180.0);
    EXPECT_EQ(project->setting()->projectState()->value(QStringLiteral("k")), QStringLiteral("v"));

    auto* scene = single<ZNScene>(context);
    ASSERT_TRUE(scene);
    // The stored uuid must come back; an object that is loaded must not be given a fresh one as an
    // inserted object is.
    EXPECT_EQ(scene->uuid(), sceneUuid);
    // Links are compared as pointers. This works because, within one context, a link and a fetch
    // lead to the same object for the same stored row.
    EXPECT_EQ(scene->project(), project);
    auto* line = single<ZNFilmedLine>(context);
    auto* spoken = single<ZNSpokenLine>(context);
    auto* character = single<ZNCharacter>(context);
    auto* language = single<ZNLanguage>(context);
    // All four are dereferenced or used as expected link targets below, so the test stops here if
    // one is missing.
    ASSERT_TRUE(line && spoken && character && language);
    EXPECT_EQ(line->parent(), scene);
    EXPECT_EQ(line->character(), character);
    EXPECT_EQ(spoken->parent(), line);
    EXPECT_EQ(spoken->language(), language);
    EXPECT_EQ(spoken->duration(), 2.5);
    EXPECT_EQ(single<ZNWord>(context)->spokenLine(), spoken);
    EXPECT_EQ(single<ZNSceneCharacterOption>(context)->scene(), scene);
    // Only the option's and the symbol's side of these links was set. The counts on the character
    // come from the inverse side, which has to be right after loading.
    EXPECT_EQ(character->sceneOption().size(), 1u);
    EXPECT_EQ(character->detectionSymbol().size(), 1u);
    // The three nodes are the scene, the filmed line and the spoken line. The word and the
    // detection node were not linked to the project and do not count.
    EXPECT_EQ(project->scriptNode().size(), 3u);

    auto* media = single<ZNMediaFile>(context);
    auto* wave = single<ZNWaveFormData>(context);
    ASSERT_TRUE(media && wave);
    EXPECT_EQ(media->project(), project);
    EXPECT_EQ(wave->mediaFile(), media);
    EXPECT_EQ(wave->language(), language);
    EXPECT_EQ(wave->waveFormData().size(), 8000);
    EXPECT_EQ(single<ZNWaveFormAudioBlock>(context)->waveFormData(), wave);
    EXPECT_EQ(single<ZNWaveFormDetectOption>(context)->waveFormData(), wave);
    EXPECT_EQ(single<ZNTimelineMarker>(context)->time(), 42.0);
    auto* connection = single<ZNDetectionConnection>(context);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->scriptNode(), single<ZNDetectionScriptNode>(context));
    // This has to be an ASSERT, since front() on an empty list is undefined.
    ASSERT_EQ(connection->mergeBlocks().size(), 1u);
    EXPECT_EQ(connection->mergeBlocks().front()->isOriginal(), false);
    EXPECT_EQ(single<ZNDetectionProgress>(context)->progressMediaFile(), media);
}

// Deleting the project takes the script tree, the settings and the media with it; deleting a
// character leaves its lines without a character.
TEST(ZNProjectModel, DeleteRulesFollowOwnership)
{
    drainEvents();
    ObjectContext context(ZNProjectModel::sharedModel());
    auto* project = context.insert<ZNProject>();
    if (!project->setting())
        project->setSetting(context.insert<ZNProjectSetting>());
    auto* scene = context.insert<ZNScene>();
    scene->setProject(project);
    auto* line = context.insert<ZNFilmedLine>();
    // The line is given a parent but no project directly, so its deletion with the project is
    // meant to come by way of the scene.
    line->setParent(scene);
    auto* character = context.insert<ZNCharacter>();
    line->setCharacter(character);
    auto* option = context.insert<ZNSceneCharacterOption>();
    option->setCharacter(character);
    option->setScene(scene);
    auto* media = context.insert<ZNMediaFile>();
    media->setProject(project);

    ZNError error;
    // The character goes first, while project and scene still exist. What happens to the line and
    // the option can then only be the effect of this one deletion.
    ASSERT_TRUE(context.deleteObject(character, &error));
    EXPECT_FALSE(line->isDeleted());
    EXPECT_EQ(line->character(), nullptr);
    // The option is linked to a scene that still exists, yet it goes with the character: losing
    // one of its two ends is enough.
    EXPECT_TRUE(option->isDeleted());

    ASSERT_TRUE(context.deleteObject(project, &error));
    // Deleted objects can still be asked for isDeleted() here, because the context that holds them
    // is alive and nothing has been saved.
    EXPECT_TRUE(scene->isDeleted());
    EXPECT_TRUE(line->isDeleted());
    EXPECT_TRUE(media->isDeleted());
    // No pointer to the setting was kept, so it is looked for with a fetch. The fetch has to leave
    // out objects whose deletion is not yet saved.
    EXPECT_TRUE(context.fetch<ZNProjectSetting>().empty());
}

} // namespace
} // namespace zn::test
