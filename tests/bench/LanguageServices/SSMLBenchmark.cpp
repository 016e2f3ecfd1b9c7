// The SSML of a 20-word line (voice, prosody, a break every fifth word) against writing the same
// elements with libxml2's streaming writer alone: the generator writes the formatted text libxml2
// would dump after parsing its writer's text again.

#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"

#include <benchmark/benchmark.h>

#include <QJsonObject>

#include <libxml/xmlwriter.h>

using namespace zn;

namespace {

// Each word lasts 0.25 s and four of them have a 0.25 s gap in front, so the last ends at 6.0 s,
// within the 6.2 s of the line. BM_WriterAlone spells out the resulting duration and break times
// as text, so a change here has to be carried over there.
ZNTTSLine twentyWords()
{
    ZNTTSLine line;
    line.languageCode = QStringLiteral("en_GB");
    line.characterName = QStringLiteral("Ann");
    line.duration = 6.2;
    double at = 0;
    for (int i = 0; i < 20; ++i) {
        // Words 4, 9, 14 and 19 get the gap: word 3 ends at 1.0 s and word 4 runs from 1.25 s to
        // 1.5 s.
        const double gap = i % 5 == 4 ? 0.25 : 0.0;
        line.words.push_back({QStringLiteral("word%1").arg(i), at + gap, at + gap + 0.25});
        at += gap + 0.25;
    }
    return line;
}

// Nested by language code, then character name, with the same two keys as the line of twentyWords;
// the voice's values are those BM_WriterAlone writes as attributes.
QJsonObject voices()
{
    return QJsonObject{
        {"en_GB", QJsonObject{{"Ann", QJsonObject{{"id", "v1"},
                                                  {"language", "en-GB"},
                                                  {"title", "Ann"},
                                                  {"version", "3"},
                                                  {"features", QJsonObject{{"prosodyDuration", true}}}}}}}};
}

// The generator, its voices and the line are made before the loop, so only the making of the
// string is timed.
void BM_SSMLGenerator(benchmark::State& state)
{
    ZNSSMLGenerator generator(QStringLiteral("https://voice.example"));
    generator.setLanguageCharacterVoiceDictionary(voices());
    const std::vector<ZNTTSLine> lines{twentyWords()};
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.SSMLStringForLines(lines));
}
BENCHMARK(BM_SSMLGenerator);

// Casts without copying, so the result is valid only as long as the text passed in.
const xmlChar* x(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

void BM_WriterAlone(benchmark::State& state)
{
    const ZNTTSLine line = twentyWords();
    for (auto _ : state) {
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterStartElement(writer, x("speak"));
        xmlTextWriterWriteAttribute(writer, x("version"), x("3.0"));
        xmlTextWriterWriteAttribute(writer, x("xmlns"), x("https://voice.example/api/ssml/base"));
        xmlTextWriterWriteAttribute(writer, x("xmlns:veritone"), x("https://voice.example/api/ssml/extensions"));
        xmlTextWriterWriteAttribute(writer, x("xml:lang"), x("en-GB"));
        xmlTextWriterStartElement(writer, x("voice"));
        xmlTextWriterWriteAttribute(writer, x("id"), x("v1"));
        xmlTextWriterWriteAttribute(writer, x("lang"), x("en-GB"));
        xmlTextWriterWriteAttribute(writer, x("title"), x("Ann"));
        xmlTextWriterWriteAttribute(writer, x("version"), x("3"));
        xmlTextWriterStartElement(writer, x("prosody"));
        xmlTextWriterWriteAttribute(writer, x("duration"), x("6200ms"));
        QStringList pending;
        for (std::size_t i = 0; i < line.words.size(); ++i) {
            // The text gathered so far must go out before the break, as a streaming writer cannot
            // go back. The breaks split the words into runs of 4, 5, 5, 5 and 1.
            if (i > 0 && line.words[i].start - line.words[i - 1].end > 0.005) {
                xmlTextWriterWriteString(writer, x(pending.join(u' ').toUtf8().constData()));
                xmlTextWriterStartElement(writer, x("break"));
                xmlTextWriterWriteAttribute(writer, x("time"), x("250ms"));
                xmlTextWriterEndElement(writer);
                pending.clear();
            }
            pending << line.words[i].visibleText;
        }
        xmlTextWriterWriteString(writer, x(pending.join(u' ').toUtf8().constData()));
        // Closes the three elements still open: prosody, voice and speak.
        xmlTextWriterEndDocument(writer);
        // Freeing the writer flushes what it still holds into the buffer, so this comes before the
        // buffer is read; the buffer itself stays ours to free.
        xmlFreeTextWriter(writer);
        benchmark::DoNotOptimize(QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer))));
        xmlBufferFree(buffer);
    }
}
BENCHMARK(BM_WriterAlone);

} // namespace
