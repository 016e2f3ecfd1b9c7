#pragma once

// The benchmarks' large project: 200 scenes of 50 filmed lines (10,000), every line spoken in
// each given language with its words, 40 characters.

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QStringList>

#include <vector>

namespace zn::bench {

// Into a project of the context (a document's own one, say), or into a new one; fewer scenes
// make a smaller project of the same kind.
inline void buildLargeProject(ObjectContext& c, const QStringList& languageCodes, ZNProject* project = nullptr,
                              int sceneCount = 200)
{
    constexpr int kLinesPerScene = 50;
    if (!project)
        project = c.insert<ZNProject>();
    project->setName(QStringLiteral("Large"));
    std::vector<ZNLanguage*> languages;
    for (const QString& code : languageCodes) {
        auto* language = c.insert<ZNLanguage>();
        language->setCode(code);
        language->setName(code);
        language->setIsDefault(languages.empty());
        languages.push_back(language);
    }
    std::vector<ZNCharacter*> characters;
    for (int i = 0; i < 40; ++i) {
        auto* ch = c.insert<ZNCharacter>();
        ch->setName(QStringLiteral("CHARACTER %1").arg(i));
        ch->setOrder(i);
        characters.push_back(ch);
    }
    const QString text = QStringLiteral("We have to go now before the tide turns again");
    const QStringList words = text.split(u' ');
    double t = 3600.0;
    for (int s = 0; s < sceneCount; ++s) {
        auto* scene = c.insert<ZNScene>();
        scene->setProject(project);
        scene->setName(QStringLiteral("Scene %1").arg(s + 1));
        scene->setStart(t);
        for (int l = 0; l < kLinesPerScene; ++l) {
            auto* line = c.insert<ZNFilmedLine>();
            line->setProject(project);
            line->setParent(scene);
            line->setCharacter(characters[static_cast<std::size_t>((s + l) % 40)]);
            line->setStart(t);
            for (ZNLanguage* language : languages) {
                auto* spoken = c.insert<ZNSpokenLine>();
                spoken->setProject(project);
                spoken->setParent(line);
                spoken->setLanguage(language);
                spoken->setName(text);
                spoken->setStartOffset(0.0);
                spoken->setDuration(2.5);
                qint64 location = 0;
                for (qsizetype w = 0; w < words.size(); ++w) {
                    auto* word = c.insert<ZNWord>();
                    word->setSpokenLine(spoken);
                    word->setName(words[w]);
                    word->setLocation(location);
                    word->setLength(words[w].size());
                    word->setNormalStart(double(w) / double(words.size()));
                    word->setNormalDuration(1.0 / double(words.size()));
                    location += words[w].size() + 1;
                }
            }
            t += 3.0;
        }
    }
    c.processPendingChanges();
}

// What reading a project from its file works out for each line (its words' visible texts, its
// time codes and counts); a project built in memory, as above, leaves that for later.
inline void readyAsIfOpened(ObjectContext& c)
{
    for (ZNSpokenLine* line : c.fetch<ZNSpokenLine>())
        line->prepareWordsWithStyles();
    for (ZNScene* scene : c.fetch<ZNScene>()) {
        // Opening a project gives each scene an option per character of its lines.
        for (ZNFilmedLine* line : scene->sortedFilmedLine())
            scene->addSceneCharacterOptionForCharacterIfRequired(line->character());
        scene->refreshNumberOfWordsLetters();
        scene->forceUpdateTimeCode();
    }
    c.processPendingChanges();
}

} // namespace zn::bench
