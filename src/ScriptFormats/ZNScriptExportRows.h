#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zn {

// What the script exports walk: the languages with the default first, and the scenes by start
// with the lines of the chosen characters in each scene's order.
std::vector<ZNLanguage*> exportLanguages(ObjectContext& context);

struct ZNScriptExportVisitor {
    // The scene with the number of its lines, chosen or not.
    std::function<void(ZNScene&, std::size_t lineCount)> scene;
    // A chosen line with its index among the scene's lines, and its character's place in the
    // list of chosen characters.
    std::function<void(ZNFilmedLine&, std::size_t index, std::size_t character)> line;
    // From 0.3 to 0.9 within each scene, at every tenth line, written or not.
    std::function<void(double)> progress;
};
void visitExportedLines(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                        const ZNScriptExportVisitor& visitor);

// The line's spoken line in each of the languages, in their order; null where it has none.
using ZNExportSpokenLines = QVarLengthArray<ZNSpokenLine*, 4>;
ZNExportSpokenLines exportSpokenLines(const ZNFilmedLine& line, const std::vector<ZNLanguage*>& languages);

// The rows of a script table read out of the project, so that the table can be made away from
// the project's thread. Text is what the table shows of a scene or a spoken line; what it keeps
// apart goes into the rows' styled texts. The read holds the project's thread up, and in a fresh
// process most of it went into fresh memory: a line keeps its few fixed values in place, names
// once per character, and the strings few lines have (cue, on-screen note, comment) apart.
template <typename Text> struct ZNScriptExportRows {
    static constexpr std::uint32_t kNoDetails = UINT32_MAX;
    struct Details {
        QString cueNumber;
        QString onScreenNote;
        // The comment as the line stores it: read back into text away from the project's thread.
        std::optional<QByteArray> archivedNote;
    };
    struct LineValues {
        double start = 0;
        double duration = 0;
        std::uint32_t index = 0; // within its scene, counting every line
        std::uint32_t character = 0; // in characterNames, as in the list of chosen characters
        std::uint32_t details = kNoDetails;
    };
    struct Scene {
        Text text;
        std::size_t lineCount = 0;
        std::vector<LineValues> lines; // the chosen characters' lines
        // Per chosen line, one per language; none without a spoken line.
        std::vector<std::optional<Text>> script;
        std::vector<Details> details;
    };

    // A chosen line as the table shows it.
    class Line {
    public:
        Line(const ZNScriptExportRows& rows, const Scene& scene, std::size_t at)
            : m_rows(rows), m_scene(scene), m_values(scene.lines[at]), m_at(at)
        {
        }
        std::size_t index() const { return m_values.index; }
        double start() const { return m_values.start; }
        double duration() const { return m_values.duration; }
        const QString& character() const { return m_rows.characterNames[m_values.character]; }
        const QString& cueNumber() const { return details() ? details()->cueNumber : empty(); }
        const QString& onScreenNote() const { return details() ? details()->onScreenNote : empty(); }
        // The comment's plain text, empty without one.
        QString note() const { return details() ? ZNScriptNode::noteString(details()->archivedNote) : QString(); }
        // Per language, in their order.
        std::span<const std::optional<Text>> script() const
        {
            const std::size_t count = m_rows.languageCodes.size();
            return std::span<const std::optional<Text>>(m_scene.script).subspan(m_at * count, count);
        }

    private:
        const Details* details() const
        {
            return m_values.details == kNoDetails ? nullptr : &m_scene.details[m_values.details];
        }
        static const QString& empty()
        {
            static const QString none;
            return none;
        }
        const ZNScriptExportRows& m_rows;
        const Scene& m_scene;
        const LineValues& m_values;
        std::size_t m_at;
    };

    std::vector<QString> languageCodes;
    std::vector<QString> characterNames; // filled for the characters with a line
    std::shared_ptr<const ZNTimeCodeOption> timeCodeOption;
    std::vector<Scene> scenes;
    // The styled texts the rows refer to by number; grown in blocks, never copied over as it grows.
    std::deque<ZNStyledText> styledTexts;

    using TextOf = std::function<Text(ZNScriptNode&, ZNScriptExportRows&)>;
    static ZNScriptExportRows read(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                   const TextOf& textOf);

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
            std::size_t next = 0;
            for (std::size_t i = 0; i < s.lineCount; ++i) {
                if (progress && i % 10 == 0)
                    progress(0.3 + 0.6 * double(i) / double(s.lineCount));
                if (next != s.lines.size() && s.lines[next].index == i) {
                    if (line)
                        line(Line(*this, s, next));
                    ++next;
                }
            }
        }
    }
};

template <typename Text>
ZNScriptExportRows<Text> ZNScriptExportRows<Text>::read(ObjectContext& context,
                                                        const std::vector<ObjectId>& characterObjectIDs,
                                                        const TextOf& textOf)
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
    rows.characterNames.resize(characterObjectIDs.size());
    std::vector<bool> named(characterObjectIDs.size(), false);
    ZNScriptExportVisitor visitor;
    visitor.scene = [&](ZNScene& scene, std::size_t lineCount) {
        rows.scenes.push_back({textOf(scene, rows), lineCount, {}, {}, {}});
    };
    visitor.line = [&](ZNFilmedLine& line, std::size_t index, std::size_t character) {
        Scene& scene = rows.scenes.back();
        if (scene.lines.empty()) {
            // Room for the rest of the scene's lines at its first chosen one: regrown, a scene's
            // rows would be copied again and again into fresh memory, on the project's thread.
            scene.lines.reserve(scene.lineCount - index);
            scene.script.reserve((scene.lineCount - index) * languages.size());
        }
        LineValues& row = scene.lines.emplace_back();
        row.index = std::uint32_t(index);
        row.start = line.start().value_or(0.0);
        row.duration = line.duration().value_or(0.0);
        if (!named[character]) {
            rows.characterNames[character] = line.character()->name().value_or(QString());
            named[character] = true;
        }
        row.character = std::uint32_t(character);
        std::optional<QString> cueNumber = line.cueNumber();
        std::optional<QString> onScreenNote = line.onScreenNote();
        std::optional<QByteArray> note = line.note();
        if ((cueNumber && !cueNumber->isEmpty()) || (onScreenNote && !onScreenNote->isEmpty()) || note) {
            row.details = std::uint32_t(scene.details.size());
            scene.details.push_back({cueNumber.value_or(QString()), onScreenNote.value_or(QString()), std::move(note)});
        }
        for (ZNSpokenLine* spoken : exportSpokenLines(line, languages))
            scene.script.push_back(spoken ? std::optional<Text>(textOf(*spoken, rows)) : std::nullopt);
    };
    visitExportedLines(context, characterObjectIDs, visitor);
    return rows;
}

} // namespace zn
