/*
 * Copies what the band needs out of the model objects into plain value records, so the receiver
 * can work without touching the model. Scene entries, lines, band settings and the waveform each
 * have a reader, and an absent optional value becomes a default instead of an error. The line
 * reader keeps the last parent, scene and language between calls, so reading lines grouped by
 * scene saves repeated lookups. Word times stay as fractions in the shared word list until word()
 * turns them into seconds.
 */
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

// An entry's place in this list becomes its characterIndex, so every reader has to sort through
// here to agree on it. Entries without an order count as 0, and the stable sort leaves equal
// orders as the scene lists them. A null scene gives an empty list.
std::vector<ZNSceneCharacterOption*> sortedOptionsOf(const ZNScene* scene)
{
    std::vector<ZNSceneCharacterOption*> options =
        scene ? scene->characterOption() : std::vector<ZNSceneCharacterOption*>{};
    std::stable_sort(options.begin(), options.end(),
                     [](const ZNSceneCharacterOption* a, const ZNSceneCharacterOption* b) {
                         return a->order().value_or(0.0) < b->order().value_or(0.0);
                     });
    return options;
}

// The index comes from the caller because it depends on the sibling entries. An entry without a
// character keeps an empty name and uuid and counts as shown.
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
    // An option that is not in the list, for instance because it has no scene, gets index 0.
    return recordOf(option, it == sorted.end() ? 0 : qint64(it - sorted.begin()));
}

std::vector<ZNSceneCharacterOptionRecord> readSceneCharacterOptionRecordsOfScene(const ZNSceneCharacterOption& option)
{
    std::vector<ZNSceneCharacterOptionRecord> out;
    const auto sorted = sortedOptionsOf(option.scene());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        out.push_back(recordOf(*sorted[i], qint64(i)));
    // Without a scene the option still yields its own record, so the result is never empty.
    if (sorted.empty())
        out.push_back(recordOf(option, 0));
    return out;
}

ZNFilmedLineRecord readFilmedLineRecord(ZNFilmedLine& line)
{
    // A fresh reader per call, so nothing remembered from an earlier state of the model can leak
    // in.
    return ZNFilmedLineRecordReader().read(line);
}

ZNFilmedLineRecord ZNFilmedLineRecordReader::read(ZNFilmedLine& line)
{
    ZNFilmedLineRecord r;
    r.objectID = line.objectId();
    const double lineStart = line.startTime();
    r.startTime = lineStart;
    // Without a spoken line this stands, and the line has zero length.
    r.endTime = lineStart;
    r.uuid = line.uuid().value_or(QString());
    // Lines of one scene share their parent: the walk up to the scene is taken once.
    const ZNScriptNode* parent = line.parent();
    // m_sceneRead is needed because null is also a possible parent or scene: on the first call a
    // null parent would otherwise match the initial m_parent.
    ZNScene* scene = m_sceneRead && parent == m_parent ? m_scene : line.scene();
    m_parent = parent;
    // A different parent may still lead to the same scene; then the uuid and the entries already
    // made are kept.
    if (!m_sceneRead || scene != m_scene) {
        m_sceneRead = true;
        m_scene = scene;
        m_sceneUUID = scene ? scene->uuid().value_or(QString()) : QString();
        m_options.clear();
        const auto sorted = sortedOptionsOf(scene);
        for (std::size_t i = 0; i < sorted.size(); ++i)
            m_options.push_back({sorted[i]->character(), sorted[i], qint64(i), nullptr});
    }
    r.sceneUUID = m_sceneUUID;
    if (ZNSpokenLine* spoken = line.currentlyDefaultSpokenLine()) {
        r.scriptText = spoken->scriptText();
        r.onScreenNote = spoken->onScreenNote().value_or(QString());
        r.done = spoken->isDone();
        // ZNSpokenLine::startTime and ZNFilmedLine::end, each value read once.
        const double duration = spoken->duration().value_or(0.0);
        r.endTime = lineStart + duration;
        // The offset moves the words but not the line's end: start 100, duration 4 and offset 0.5
        // give an end of 104 and words counted from 100.5.
        r.wordsStart = lineStart + spoken->startOffset().value_or(0.0);
        r.wordsDuration = duration;
        r.spokenWords = spoken->wordsInTextOrder(); // shared while the words stay as they are
        if (const ZNLanguage* language = spoken->language()) {
            // Compared by address, so the delimiter is fetched again only when the language
            // differs from the last one seen. A line without a language keeps the record's
            // defaults and leaves the remembered values alone.
            if (language != m_language) {
                m_language = language;
                m_useDelimiter = language->useDelimeterBetweenWords().value_or(false);
                m_delimiter = language->delimiter().value_or(QString());
            }
            r.useDelimiter = m_useDelimiter;
            r.delimiter = m_delimiter;
        }
    }
    if (const ZNCharacter* character = line.character()) {
        for (SceneOption& o : m_options) {
            // If a character has several entries in the scene, the one lowest in order wins.
            if (o.character == character) {
                // Read when a line first needs it, then shared by the scene's lines.
                if (!o.record)
                    o.record = std::make_shared<const ZNSceneCharacterOptionRecord>(recordOf(*o.option, o.index));
                r.characterOption = o.record;
                break;
            }
        }
    }
    return r;
}

std::size_t ZNFilmedLineRecord::wordCount() const
{
    // The shared list takes precedence; the record's own words count only when there is none.
    // word() chooses the same way, so the two must stay in step.
    return spokenWords ? spokenWords->words.size() : words.size();
}

// i must be below wordCount(); it is not checked. The view refers to the text instead of copying
// it, so the record has to outlive it.
ZNBandWordView ZNFilmedLineRecord::word(std::size_t i) const
{
    if (!spokenWords)
        return {words[i].visibleText, words[i].startTime, words[i].endTime};
    const ZNSpokenLineWords::Word& w = spokenWords->words[i];
    // With wordsStart 100.5 and wordsDuration 4, a word at fraction 0.25 lasting 0.5 runs from
    // 101.5 to 103.5.
    const double start = wordsStart + w.normalStart * wordsDuration;
    return {w.visibleText, start, start + w.normalDuration * wordsDuration};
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
        // Passing through float rounds to single precision: 0.15 becomes about 0.150000006, which
        // does not compare equal to the record's own default of 0.15.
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
    // No media in use, or media without a default waveform, gives empty data with zero times.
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
