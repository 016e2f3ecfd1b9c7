#pragma once

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QString>
#include <QVarLengthArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

// What the script exports walk: the languages with the default first, and the scenes by start
// with the lines of the chosen characters in each scene's order.
std::vector<ZNLanguage*> exportLanguages(ObjectContext& context);

struct ZNScriptExportVisitor {
    // The scene with the number of its lines, chosen or not.
    std::function<void(ZNScene&, std::size_t lineCount)> scene;
    // A chosen line with its index among the scene's lines.
    std::function<void(ZNFilmedLine&, std::size_t index)> line;
    // From 0.3 to 0.9 within each scene, at every tenth line, written or not.
    std::function<void(double)> progress;
};
void visitExportedLines(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                        const ZNScriptExportVisitor& visitor);

// The line's spoken line in each of the languages, in their order; null where it has none.
using ZNExportSpokenLines = QVarLengthArray<ZNSpokenLine*, 4>;
ZNExportSpokenLines exportSpokenLines(const ZNFilmedLine& line, const std::vector<ZNLanguage*>& languages);

// The rows of a script table read out of the project, so that the table can be made away from
// the project's thread. Text is what the table shows of a scene or a spoken line.
template <typename Text>
struct ZNScriptExportRows {
    struct Line {
        std::size_t index = 0; // within its scene, counting every line
        QString character;
        double start = 0;
        double duration = 0;
        QString cueNumber;
        QString onScreenNote;
        // The comment as the line stores it: read back into text away from the project's thread.
        std::optional<QByteArray> archivedNote;
        QVarLengthArray<std::optional<Text>, 4> script; // per language; none without a spoken line

        // The comment's plain text, empty without one.
        QString note() const { return ZNScriptNode::noteString(archivedNote); }
    };
    struct Scene {
        Text text;
        std::size_t lineCount = 0;
        std::vector<Line> lines; // the chosen characters' lines
    };

    std::vector<QString> languageCodes;
    std::shared_ptr<const ZNTimeCodeOption> timeCodeOption;
    std::vector<Scene> scenes;

    static ZNScriptExportRows read(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                   const std::function<Text(ZNScriptNode&)>& textOf);

    std::size_t lineCount() const
    {
        std::size_t count = 0;
        for (const Scene& s : scenes)
            count += s.lines.size();
        return count;
    }

    // The rows in the order of visitExportedLines, with the same progress reports.
    void visit(const std::function<void(const Scene&)>& scene, const std::function<void(const Line&)>& line,
               const std::function<void(double)>& progress) const
    {
        for (const Scene& s : scenes) {
            if (scene)
                scene(s);
            auto next = s.lines.begin();
            for (std::size_t i = 0; i < s.lineCount; ++i) {
                if (progress && i % 10 == 0)
                    progress(0.3 + 0.6 * double(i) / double(s.lineCount));
                if (next != s.lines.end() && next->index == i) {
                    if (line)
                        line(*next);
                    ++next;
                }
            }
        }
    }
};

template <typename Text>
ZNScriptExportRows<Text> ZNScriptExportRows<Text>::read(ObjectContext& context,
                                                        const std::vector<ObjectId>& characterObjectIDs,
                                                        const std::function<Text(ZNScriptNode&)>& textOf)
{
    ZNScriptExportRows rows;
    const std::vector<ZNLanguage*> languages = exportLanguages(context);
    for (const ZNLanguage* language : languages)
        rows.languageCodes.push_back(language->code().value_or(QString()));
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    // A copy of the project's option: the project may make a new one meanwhile, never changes
    // this one, but the table is made on another thread.
    rows.timeCodeOption = project ? std::make_shared<const ZNTimeCodeOption>(*project->timeCodeOption())
                                  : std::make_shared<const ZNTimeCodeOption>(25.0f, false);
    ZNScriptExportVisitor visitor;
    visitor.scene = [&](ZNScene& scene, std::size_t lineCount) {
        rows.scenes.push_back({textOf(scene), lineCount, {}});
        // Room for every line up front: regrown, a scene's rows would be copied again and
        // again into fresh memory, on the project's thread.
        rows.scenes.back().lines.reserve(lineCount);
    };
    visitor.line = [&](ZNFilmedLine& line, std::size_t index) {
        Line row;
        row.index = index;
        row.start = line.start().value_or(0.0);
        row.duration = line.duration().value_or(0.0);
        row.character = line.character()->name().value_or(QString());
        row.cueNumber = line.cueNumber().value_or(QString());
        row.onScreenNote = line.onScreenNote().value_or(QString());
        row.archivedNote = line.note();
        for (ZNSpokenLine* spoken : exportSpokenLines(line, languages))
            row.script.push_back(spoken ? std::optional<Text>(textOf(*spoken)) : std::nullopt);
        rows.scenes.back().lines.push_back(std::move(row));
    };
    visitExportedLines(context, characterObjectIDs, visitor);
    return rows;
}

} // namespace zn
