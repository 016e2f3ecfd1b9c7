#include "VideoWindow/OpenGL/ZNScrollingTextRecords.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"

#include <QFontDatabase>

#include <algorithm>

namespace zn {

namespace {

std::vector<ZNSceneCharacterOption*> sortedOptionsOf(const ZNScene* scene)
{
    std::vector<ZNSceneCharacterOption*> options = scene ? scene->characterOption() : std::vector<ZNSceneCharacterOption*>{};
    std::stable_sort(options.begin(), options.end(), [](const ZNSceneCharacterOption* a, const ZNSceneCharacterOption* b) {
        return a->order().value_or(0.0) < b->order().value_or(0.0);
    });
    return options;
}

ZNSceneCharacterOptionRecord recordOf(const ZNSceneCharacterOption& option, qint64 index)
{
    ZNSceneCharacterOptionRecord r;
    r.objectID = option.objectId();
    r.altitude = option.altitude().value_or(0.0);
    r.order = option.order().value_or(0.0);
    r.characterIndex = index;
    if (const ZNCharacter* c = option.character()) {
        r.name = c->name().value_or(QString());
        r.characterUUID = c->uuid().value_or(QString());
        r.color = c->color();
        r.shown = c->show().value_or(true);
    }
    return r;
}

} // namespace

ZNSceneCharacterOptionRecord readSceneCharacterOptionRecord(const ZNSceneCharacterOption& option)
{
    const auto sorted = sortedOptionsOf(option.scene());
    const auto it = std::find(sorted.begin(), sorted.end(), &option);
    return recordOf(option, it == sorted.end() ? 0 : qint64(it - sorted.begin()));
}

std::vector<ZNSceneCharacterOptionRecord> readSceneCharacterOptionRecordsOfScene(const ZNSceneCharacterOption& option)
{
    std::vector<ZNSceneCharacterOptionRecord> out;
    const auto sorted = sortedOptionsOf(option.scene());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        out.push_back(recordOf(*sorted[i], qint64(i)));
    if (sorted.empty())
        out.push_back(recordOf(option, 0));
    return out;
}

ZNFilmedLineRecord readFilmedLineRecord(ZNFilmedLine& line)
{
    return ZNFilmedLineRecordReader().read(line);
}

ZNFilmedLineRecord ZNFilmedLineRecordReader::read(ZNFilmedLine& line)
{
    ZNFilmedLineRecord r;
    r.objectID = line.objectId();
    r.startTime = line.startTime();
    r.endTime = line.end();
    r.uuid = line.uuid().value_or(QString());
    ZNScene* scene = line.scene();
    if (scene)
        r.sceneUUID = scene->uuid().value_or(QString());
    if (ZNSpokenLine* spoken = line.currentlyDefaultSpokenLine()) {
        r.scriptText = spoken->scriptText();
        r.onScreenNote = spoken->onScreenNote().value_or(QString());
        r.done = spoken->isDone();
        // The model keeps its words' visible text in step with the line's text; words never
        // prepared, or renamed since, are prepared again.
        const std::vector<ZNWord*> words = spoken->sortedWordList();
        if (std::any_of(words.begin(), words.end(),
                        [](const ZNWord* w) { return w->nonMarkdownVisibleText() != w->wordText(); }))
            spoken->prepareWordsWithStyles();
        // ZNWord::startTime and durationTime, with the line's values read once.
        const double lineStart = spoken->startTime();
        const double lineDuration = spoken->durationTime();
        r.words.reserve(words.size());
        for (const ZNWord* w : words) {
            const double start = lineStart + w->normalStartValue() * lineDuration;
            r.words.push_back({w->visibleText(), start, start + w->normalDurationValue() * lineDuration});
        }
        if (const ZNLanguage* language = spoken->language()) {
            r.useDelimiter = language->useDelimeterBetweenWords().value_or(false);
            r.delimiter = language->delimiter().value_or(QString());
        }
    }
    if (const ZNCharacter* character = line.character()) {
        if (scene != m_scene || !scene) {
            m_scene = scene;
            m_sortedOptions = sortedOptionsOf(scene);
        }
        for (std::size_t i = 0; i < m_sortedOptions.size(); ++i) {
            if (m_sortedOptions[i]->character() == character) {
                r.characterOption = recordOf(*m_sortedOptions[i], qint64(i));
                break;
            }
        }
    }
    return r;
}

ZNBandSettingsRecord readBandSettingsRecord(ObjectContext& context)
{
    ZNBandSettingsRecord r;
    const auto projects = context.fetch<ZNProject>({}, {}, 1);
    if (const ZNProjectSetting* setting = projects.empty() ? nullptr : projects.front()->setting()) {
        const QString name = setting->videoScrollTextFontName().value_or(QString());
        // An exact family name only: a near match would draw the band in another face.
        if (!name.isEmpty() && QFontDatabase::families().contains(name))
            r.fontFamily = name;
        r.barSize = double(float(setting->videoScrollTextBarSize().value_or(0.15)));
        r.direction = setting->videoScrollTextDirection().value_or(0);
    }
    if (const ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(&context))
        r.defaultLanguageCode = language->code().value_or(QString());
    return r;
}

ZNWaveformRecord readWaveformRecord(ObjectContext& context)
{
    ZNWaveformRecord r;
    const ZNMediaFile* media = ZNMediaFile::usingMediaFileInContext(&context);
    if (!media)
        return r;
    if (const ZNWaveFormData* waveform = media->defaultWaveFormData()) {
        r.data = waveform->waveFormData();
        r.duration = waveform->durationTime();
        r.startOffset = waveform->startTime();
    }
    return r;
}

} // namespace zn
