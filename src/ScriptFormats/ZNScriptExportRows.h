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

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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
    // The scene again, once its lines have been visited.
    std::function<void(ZNScene&)> sceneDone;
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
        // Per language, none without a spoken line. Room in place for two: every line read is
        // fresh memory on the project's thread, and most projects have one or two languages.
        QVarLengthArray<std::optional<Text>, 2> script;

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

    // sceneDone, when given, is told of each scene once its rows are read, with the rows so far:
    // the scene's are the last, and it may take them.
    using SceneDone = std::function<void(ZNScene&, ZNScriptExportRows&)>;
    static ZNScriptExportRows read(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                                   const std::function<Text(ZNScriptNode&)>& textOf,
                                   const SceneDone& sceneDone = {});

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
        for (const Scene& s : scenes)
            visitScene(s, scene, line, progress);
    }
    // One scene's part of visit.
    static void visitScene(const Scene& s, const std::function<void(const Scene&)>& scene,
                           const std::function<void(const Line&)>& line, const std::function<void(double)>& progress)
    {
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
};

template <typename Text>
ZNScriptExportRows<Text> ZNScriptExportRows<Text>::read(ObjectContext& context,
                                                        const std::vector<ObjectId>& characterObjectIDs,
                                                        const std::function<Text(ZNScriptNode&)>& textOf,
                                                        const SceneDone& sceneDone)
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
    if (sceneDone)
        visitor.sceneDone = [&](ZNScene& scene) { sceneDone(scene, rows); };
    visitExportedLines(context, characterObjectIDs, visitor);
    return rows;
}

// The scenes of a table read on the main thread, handed one by one to a thread of the stream's
// own that makes the table meanwhile: once the read is over, little is left to do.
template <typename Text>
class ZNScriptExportRowStream {
public:
    using Rows = ZNScriptExportRows<Text>;
    // Runs on the stream's thread from begin(): takes the scenes with next() until it answers
    // none, and answers why the table could not be made, if it could not.
    using Consumer = std::function<std::optional<QString>(ZNScriptExportRowStream&)>;

    explicit ZNScriptExportRowStream(Consumer consume) : m_consume(std::move(consume)) {}
    ~ZNScriptExportRowStream()
    {
        end();
        wait();
    }
    ZNScriptExportRowStream(const ZNScriptExportRowStream&) = delete;
    ZNScriptExportRowStream& operator=(const ZNScriptExportRowStream&) = delete;

    // Main thread, with the rows of the first scene or of none: the languages and the times
    // the consumer needs from the start. Starts the thread once.
    void begin(const Rows& rows)
    {
        if (m_thread.joinable())
            return;
        m_languageCodes = rows.languageCodes;
        m_option = rows.timeCodeOption;
        m_thread = std::thread([this] {
            m_failure = m_consume(*this);
            // A consumer that stopped early leaves the rest to be let go of here.
            while (next()) {
            }
        });
    }
    // Main thread: a scene's rows, read.
    void add(typename Rows::Scene&& scene)
    {
        {
            std::lock_guard lock(m_mutex);
            m_scenes.push_back(std::move(scene));
        }
        m_changed.notify_one();
    }
    // Main thread: no more scenes.
    void end()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_one();
    }
    // Once the consumer is done: why the table could not be made, if it could not.
    std::optional<QString> wait()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_failure;
    }

    // The stream's thread.
    const std::vector<QString>& languageCodes() const { return m_languageCodes; }
    const ZNTimeCodeOption& timeCodeOption() const { return *m_option; }
    // The next scene once it is read; none after the last.
    std::optional<typename Rows::Scene> next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_scenes.empty() || m_ended; });
        if (m_scenes.empty())
            return std::nullopt;
        std::optional<typename Rows::Scene> scene(std::move(m_scenes.front()));
        m_scenes.pop_front();
        return scene;
    }

    // Main thread: rows read as the table's (read is given the sceneDone to read them with),
    // each scene handed on as soon as it is read.
    template <typename Read>
    void readInto(Read read)
    {
        Rows rest = read([this](ZNScene&, Rows& rows) {
            begin(rows);
            add(std::move(rows.scenes.back()));
        });
        begin(rest);
        end();
    }

private:
    Consumer m_consume;
    std::vector<QString> m_languageCodes;
    std::shared_ptr<const ZNTimeCodeOption> m_option;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<typename Rows::Scene> m_scenes; // read, not taken yet
    bool m_ended = false;
    std::thread m_thread;
    std::optional<QString> m_failure;
};

} // namespace zn
