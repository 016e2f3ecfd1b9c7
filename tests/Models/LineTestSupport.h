#pragma once

// Pieces of the line tests: spoken lines whose words are laid out at given absolute times, and
// user defaults set for one test only.

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterFactory.h"
#include "FakeProjectDocument.h"
#include "ModelTestSupport.h"
#include "Models/ZNWord.h"
#include "Platform/UserDefaults.h"

#include <QVariant>

#include <cmath>

namespace zn::test {

// Sets a standard user default for the scope and puts back what was there.
class ScopedUserDefault {
public:
    ScopedUserDefault(const QString& key, const QVariant& value) : m_key(key)
    {
        UserDefaults& d = UserDefaults::standard();
        if (d.hasUserValue(m_key))
            m_previous = d.userValues().value(m_key);
        d.setObject(m_key, value);
    }
    ~ScopedUserDefault()
    {
        UserDefaults& d = UserDefaults::standard();
        if (m_previous.isValid())
            d.setObject(m_key, m_previous);
        else
            d.removeObject(m_key);
    }
    ScopedUserDefault(const ScopedUserDefault&) = delete;
    ScopedUserDefault& operator=(const ScopedUserDefault&) = delete;

private:
    QString m_key;
    QVariant m_previous;
};

// The word-timing logic the factory hands out, for the scope.
class ScopedTimingLogic : public ScopedUserDefault {
public:
    explicit ScopedTimingLogic(const char* logic)
        : ScopedUserDefault(kZNWordTimingUpdateLogicKey, QString::fromLatin1(logic))
    {
    }
    static ScopedTimingLogic contentAware() { return ScopedTimingLogic(kZNWordTimingLogicContentAware); }
};

class ScopedMarkdown {
public:
    explicit ScopedMarkdown(bool on) : m_previous(ZNMarkDownHelper::sharedHelper().markdownEnabled())
    {
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(on);
    }
    ~ScopedMarkdown() { ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(m_previous); }
    ScopedMarkdown(const ScopedMarkdown&) = delete;
    ScopedMarkdown& operator=(const ScopedMarkdown&) = delete;

private:
    bool m_previous;
};

struct WordSpan {
    double start;
    double end;
};

// The words of the line in order, as absolute (start, end).
inline std::vector<WordSpan> spansOf(const ZNSpokenLine* line)
{
    std::vector<WordSpan> out;
    for (const ZNWord* w : line->sortedWordList())
        out.push_back({w->startTime(), w->end()});
    return out;
}

inline QStringList namesOf(const ZNSpokenLine* line)
{
    QStringList out;
    for (const ZNWord* w : line->sortedWordList())
        out << w->wordText();
    return out;
}

// Expects the words at these times, each within a tenth of a millisecond.
inline void expectSpans(const ZNSpokenLine* line, const std::vector<WordSpan>& expected, double tolerance = 1e-4)
{
    const std::vector<WordSpan> got = spansOf(line);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].start, expected[i].start, tolerance);
        EXPECT_NEAR(got[i].end, expected[i].end, tolerance);
    }
}

// A language that separates its words with a blank.
inline ZNLanguage* blankSeparatedLanguage(ProjectFixture& f, const QString& code, bool isDefault)
{
    ZNLanguage* l = f.language(code, isDefault);
    l->setUseDelimeterBetweenWords(true);
    l->setDelimiter(QStringLiteral(" "));
    return l;
}

// A further spoken line of the cue, anchored at its start.
inline ZNSpokenLine* addSpokenLine(ProjectFixture& f, ZNFilmedLine* cue, ZNLanguage* language, double duration,
                                   bool anchoredDuration = true)
{
    auto* l = f.context->insert<ZNSpokenLine>();
    l->setParent(cue);
    l->setProject(f.project);
    l->setLanguage(language);
    l->setStartOffset(0.0);
    l->setDuration(duration);
    l->setAnchorStartTime(true);
    l->setAnchorDuration(anchoredDuration);
    return l;
}

// The project shown by a stand-in document for the scope.
class ScopedDocument {
public:
    explicit ScopedDocument(ProjectFixture& f) : m_project(f.project) { m_project->setZnDocument(&document); }
    ~ScopedDocument()
    {
        drainEvents(); // what the model deferred to the next turn still finds the document
        m_project->setZnDocument(nullptr);
    }
    ScopedDocument(const ScopedDocument&) = delete;
    ScopedDocument& operator=(const ScopedDocument&) = delete;

    FakeProjectDocument document;

private:
    ZNProject* m_project;
};

// Gives the spoken line the text and one word per blank-separated piece, at the given absolute
// times (fractions of the line as it is now).
inline void layWords(ProjectFixture& f, ZNSpokenLine* line, const QString& text, const std::vector<WordSpan>& spans)
{
    line->setName(text);
    for (ZNWord* w : line->word())
        line->deleteTimingWord(w);
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(qsizetype(spans.size()), pieces.size());
    qsizetype location = 0;
    for (qsizetype i = 0; i < pieces.size() && i < qsizetype(spans.size()); ++i) {
        location = text.indexOf(pieces[i], location);
        auto* w = f.context->insert<ZNWord>();
        line->addWord(w);
        w->setName(pieces[i]);
        w->setRange(ZNTextRange{location, pieces[i].size()});
        w->setStartTime(spans[std::size_t(i)].start);
        w->setEnd(spans[std::size_t(i)].end);
        location += pieces[i].size();
    }
}

} // namespace zn::test
