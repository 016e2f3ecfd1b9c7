#include "Models/ZNFilmedLine.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"

#include <algorithm>

namespace zn {

ZNCharacter* ZNFilmedLine::character() const
{
    return get(Character);
}

void ZNFilmedLine::setCharacter(ZNCharacter* character)
{
    set(Character, character);
}

void ZNFilmedLine::setLineNumber(qint64 number)
{
    if (number == m_lineNumber)
        return;
    willChangeValue(QStringLiteral("lineNumber"));
    m_lineNumber = number;
    didChangeValue(QStringLiteral("lineNumber"));
}

ZNSpokenLine* ZNFilmedLine::currentlyDefaultSpokenLine() const
{
    ZNSpokenLine* first = nullptr;
    QString firstCode;
    for (ZNScriptNode* node : child()) {
        auto* line = dynamic_cast<ZNSpokenLine*>(node);
        if (!line)
            continue;
        const ZNLanguage* language = line->language();
        if (language && language->isDefault().value_or(false))
            return line;
        const QString code = language ? language->code().value_or(QString()) : QString();
        if (!first || code < firstCode) {
            first = line;
            firstCode = code;
        }
    }
    return first;
}

ZNSpokenLine* ZNFilmedLine::spokenLineInLanguage(const ZNLanguage* language) const
{
    if (!language)
        return nullptr;
    for (ZNScriptNode* node : child())
        if (auto* line = dynamic_cast<ZNSpokenLine*>(node); line && line->language() == language)
            return line;
    return nullptr;
}

std::optional<double> ZNFilmedLine::currentSpokenLineStart() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    if (!line)
        return std::nullopt;
    return startTime() + line->startOffset().value_or(0.0);
}

double ZNFilmedLine::durationTime() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->duration().value_or(0.0) : 0.0;
}

std::optional<double> ZNFilmedLine::minStart() const
{
    std::optional<double> smallest;
    for (ZNScriptNode* node : child())
        if (auto* line = dynamic_cast<ZNSpokenLine*>(node)) {
            const double s = startTime() + line->startOffset().value_or(0.0);
            smallest = smallest ? std::min(*smallest, s) : s;
        }
    return smallest;
}

bool ZNFilmedLine::checkContainsTime(double time)
{
    const bool contains = startTime() <= time && time <= end();
    if (contains != m_bold) {
        willChangeValue(QStringLiteral("scriptTextColor"));
        willChangeValue(QStringLiteral("font"));
        m_bold = contains;
        didChangeValue(QStringLiteral("font"));
        didChangeValue(QStringLiteral("scriptTextColor"));
    }
    return contains;
}

void ZNFilmedLine::reloadCharacterList()
{
    announce(QStringLiteral("sortedCharacters"));
}

void ZNFilmedLine::updateSpokenLinesWithLanguageList(const std::vector<ZNLanguage*>&)
{
    // Issue 7: one spoken line per listed language.
}

bool ZNFilmedLine::isDone() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line && line->done().value_or(false);
}

quint64 ZNFilmedLine::numberOfWords() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->numberOfWords() : 0;
}

QVariantMap ZNFilmedLine::cloudCompatibleDictionaryRepresentation() const
{
    // Issue 7 gives the line's own cloud keys.
    return intermediateDataInDictionary();
}

void ZNFilmedLine::updateFilteredIn()
{
    ZNProject* p = project();
    bool in = true;
    if (p && p->isCharacterFilteringActive())
        in = p->isFilteringByCharacter(character());
    {
        ZNUndoRegistrationPause pause(context());
        setFilteredIn(in);
    }
    if (p)
        p->setNeedsToReloadFilmedLines(true);
}

} // namespace zn
