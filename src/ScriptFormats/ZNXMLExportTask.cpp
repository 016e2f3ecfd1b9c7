/*
 * Builds the project's XML as one string and writes it atomically. Small helpers turn names,
 * attributes and finished child strings into markup, escaping values as they go, while projectXML
 * fetches the objects, sorts them and nests the pieces from the inside out. Languages and
 * characters are referred to by their position in the sorted lists, so the lists must keep their
 * order from the moment the indexes are written until the last scene is done. Missing optional
 * values are written as zero or empty text.
 */
#include "ScriptFormats/ZNXMLExportTask.h"

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Document/ZN1Migrator.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

namespace zn {

namespace {

// Works character by character in a single pass, so the ampersand of an inserted reference is not
// escaped again: "a<b" becomes "a&lt;b". Both quote characters are replaced too, because the same
// function serves attribute values.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Plain decimals, as short as reads back the same double: 8, -1, 12.5, 0.2980392156862745.
QString number(double value)
{
    // The largest double has 309 digits before the point, so 400 characters hold it even with a
    // sign. A failed conversion is written as 0.
    char buffer[400];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return result.ec == std::errc() ? QString::fromLatin1(buffer, int(result.ptr - buffer)) : QStringLiteral("0");
}

using Attributes = std::initializer_list<std::pair<const char*, QString>>;

// Leaves the tag open, so the caller must add "/>" or ">". Values are escaped here, while names
// and keys are written as given and have to be valid XML names.
QString startTag(const char* name, Attributes attributes)
{
    QString tag = u'<' + QLatin1String(name);
    for (const auto& [key, value] : attributes)
        tag += u' ' + QLatin1String(key) + QLatin1String("=\"") + escaped(value) + u'"';
    return tag;
}

// An element of attributes and children; one empty-element tag when there are no children.
QString element(const char* name, Attributes attributes, const QStringList& children = {})
{
    if (children.isEmpty())
        return startTag(name, attributes) + QLatin1String("/>");
    // The children are finished markup, so they are joined as they are. Escaping them here would
    // turn their tags into text.
    return startTag(name, attributes) + QLatin1String(">\n") + children.join(u'\n') + QLatin1String("\n</") +
           QLatin1String(name) + u'>';
}

// No line breaks are put around the text, because a reader that keeps blanks would take them as
// part of it, and the word locations count from its first character. An empty text still gives a
// start and an end tag.
QString textElement(const char* name, const QString& text, Attributes attributes = {})
{
    return startTag(name, attributes) + u'>' + escaped(text) + QLatin1String("</") + QLatin1String(name) + u'>';
}

// The project's rate twice: as text ("29.97 DF", "59.94"), which older versions read (taking any
// rate below 23.977 for 25), and as the exact fraction ("24000/1001"), which this version reads.
QString fpsElement(const ZNProject* project)
{
    // Without a project the third listed rate is written, so the file still has an fps element.
    const ZNFramesPerSecondOption rate =
        project ? project->framerateOption() : ZNFramesPerSecondOption::possibleFpsOptions().at(2);
    char buffer[64];
    // Without a format argument to_chars gives the shortest digits that read back as the same
    // value, such as 29.97.
    const std::to_chars_result shortest = std::to_chars(buffer, buffer + sizeof buffer, rate.frameRate());
    QString text = QString::fromLatin1(buffer, int(shortest.ptr - buffer));
    // The import looks for this suffix to set the drop-frame flag. The fraction cannot carry it,
    // as 30000/1001 is the same with and without drop frames.
    if (rate.dropFrames())
        text += QLatin1String(" DF");
    const QString exact = QStringLiteral("%1/%2").arg(rate.rationalNumerator()).arg(rate.rationalDenominator());
    return textElement("fps", text, {{"exact", exact}});
}

// Compares pointers, so it finds the very object and not an equal one. It gives -1 when the item
// is not in the list, and the import reads that number on a line as no character.
template <class T> int positionOf(const std::vector<T*>& list, const T* item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? -1 : int(it - list.begin());
}

} // namespace

int ZNXMLExportTask::languageCodeForLanguage(const QString& code)
{
    // The codes are compared exactly, including case. The import uses the same table the other way
    // round, from position to code, so the order of its entries is part of the file format.
    const std::vector<QString>& table = ZN1Migrator::ZN1LanguageList();
    const auto it = std::find(table.begin(), table.end(), code);
    return it == table.end() ? -1 : int(it - table.begin());
}

QString ZNXMLExportTask::projectXML(ObjectContext& context, const QString& documentURL)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);

    std::vector<ZNLanguage*> languages = context.fetch<ZNLanguage>();
    // Comparing the flags with > puts a default language first, at index 0, which is the index the
    // import looks at when it picks a default. The stable sort leaves the others in fetched order.
    std::stable_sort(languages.begin(), languages.end(), [](const ZNLanguage* a, const ZNLanguage* b) {
        return a->isDefault().value_or(false) > b->isDefault().value_or(false);
    });
    // The position in this sorted list is the number that bands and lines use for a character. A
    // character without an order sorts as 0.
    std::vector<ZNCharacter*> characters = context.fetch<ZNCharacter>();
    std::stable_sort(characters.begin(), characters.end(), [](const ZNCharacter* a, const ZNCharacter* b) {
        return a->order().value_or(0.0) < b->order().value_or(0.0);
    });
    std::vector<ZNScene*> scenes = context.fetch<ZNScene>();
    std::stable_sort(scenes.begin(), scenes.end(), [](const ZNScene* a, const ZNScene* b) {
        return a->start().value_or(0.0) < b->start().value_or(0.0);
    });

    QStringList root;
    // The element is left out altogether when the document has no file of its own.
    if (!documentURL.isEmpty())
        root << textElement("name", documentURL);
    // Only the first media file is named, and the path stays empty when there is none.
    QString mediaPath;
    if (project && !project->mediaFile().empty())
        mediaPath = project->mediaFile().front()->relativePath().value_or(QString());
    root << textElement("qtfilename", mediaPath) << fpsElement(project) << textElement("trigger", {})
         << textElement("scrollSpeed", {});

    QStringList languageElements;
    // The index written here is the same number that each spokenline repeats in its language
    // attribute.
    for (std::size_t i = 0; i < languages.size(); ++i)
        languageElements << element(
            "language", {{"index", number(double(i))},
                         {"code", number(languageCodeForLanguage(languages[i]->code().value_or(QString())))}});
    root << element("languages", {{"count", number(double(languages.size()))}}, languageElements);

    QStringList characterElements;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // The components are written as fractions from 0 to 1, the range the import clamps them
        // to.
        const QColor colour = characters[i]->color();
        characterElements << textElement("character", characters[i]->name().value_or(QString()),
                                         {{"index", number(double(i))},
                                          {"r", number(colour.redF())},
                                          {"g", number(colour.greenF())},
                                          {"b", number(colour.blueF())},
                                          {"a", number(colour.alphaF())}});
    }
    root << element("characters", {{"count", number(double(characters.size()))}}, characterElements);

    QStringList sceneElements;
    for (std::size_t s = 0; s < scenes.size(); ++s) {
        ZNScene* scene = scenes[s];
        // The options are fetched for this scene alone and sorted by their order. The import
        // numbers the bands again in file order, so this sequence is what survives a round trip.
        std::vector<ZNSceneCharacterOption*> options = context.fetch<ZNSceneCharacterOption>(
            [scene](const ZNSceneCharacterOption& o) { return o.scene() == scene; });
        std::stable_sort(options.begin(), options.end(), [](const auto* a, const auto* b) {
            return a->order().value_or(0.0) < b->order().value_or(0.0);
        });
        QStringList bands;
        for (const ZNSceneCharacterOption* option : options)
            bands << element("band", {{"characterid", number(positionOf(characters, option->character()))},
                                      {"altitude", number(option->altitude().value_or(0.0))},
                                      {"size", {}},
                                      {"transparency", {}}});
        QStringList lineElements;
        const std::vector<ZNFilmedLine*> lines = scene->sortedFilmedLine();
        for (std::size_t l = 0; l < lines.size(); ++l) {
            ZNFilmedLine* line = lines[l];
            QStringList spokenElements;
            for (std::size_t k = 0; k < languages.size(); ++k) {
                // A line need not be spoken in every language. A missing one is skipped, and the
                // others keep their number because k is the place in the language list and not a
                // running count.
                const ZNSpokenLine* spoken = line->spokenLineInLanguage(languages[k]);
                if (!spoken)
                    continue;
                QStringList words;
                const std::vector<ZNWord*> sorted = spoken->sortedWordList();
                // Location and length are the word's range in the spoken line's text. Only the
                // start offset is written for timing, and the import works out durations from the
                // gaps between offsets.
                for (std::size_t w = 0; w < sorted.size(); ++w)
                    words << element("word", {{"index", number(double(w))},
                                              {"location", number(double(sorted[w]->location().value_or(0)))},
                                              {"length", number(double(sorted[w]->length().value_or(0)))},
                                              {"offset", number(sorted[w]->startOffset())}});
                // The text is exported next to the words because their ranges point into it. Both
                // must describe the same string, or the import refuses a range that runs past its
                // end.
                spokenElements << element("spokenline", {{"language", number(double(k))}},
                                          {textElement("text", spoken->exportScriptText()),
                                           element("words", {{"count", number(double(sorted.size()))}}, words)});
            }
            // The number is the line's own, while the id is its position within the scene,
            // starting at 0 in each scene.
            lineElements << element(
                "filmedline", {{"number", number(double(line->lineNumber()))}, {"id", number(double(l))}},
                {element("time", {{"start", number(line->startTime())}, {"duration", number(line->durationTime())}}),
                 element("linecharacter", {{"id", number(positionOf(characters, line->character()))}}),
                 element("spokenlines", {}, spokenElements)});
        }
        sceneElements << element("scene", {{"id", number(double(s))}, {"name", scene->exportScriptText()}},
                                 {element("time", {{"start", number(scene->start().value_or(0.0))}}),
                                  element("bands", {{"count", number(double(options.size()))}}, bands),
                                  element("filmedlines", {{"count", number(double(lines.size()))}}, lineElements)});
    }
    root << element("scenes", {{"count", number(double(scenes.size()))}}, sceneElements);

    const QString id = project ? project->objectId().uriRepresentation() : QString();
    // The import accepts this root name only, and any version above 0.
    return element("znproject", {{"version", QStringLiteral("8")}, {"id", id}}, root);
}

bool ZNXMLExportTask::taskMain()
{
    updateMessage(QStringLiteral("Exporting XML File..."));
    ObjectContext* context = childManagedObjectContext();
    // Without a context there is nothing to read from, so the task fails before a file is written.
    if (!context)
        return false;
    return writeAtomically(projectXML(*context, m_documentURL).toUtf8());
}

} // namespace zn
