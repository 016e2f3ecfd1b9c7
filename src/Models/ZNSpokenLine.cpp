#include "Models/ZNSpokenLine.h"

#include "Models/ZNLanguage.h"
#include "Models/ZNWord.h"

namespace zn {

ZNLanguage* ZNSpokenLine::language() const
{
    return get(Language);
}

void ZNSpokenLine::setLanguage(ZNLanguage* language)
{
    set(Language, language);
}

std::vector<ZNWord*> ZNSpokenLine::word() const
{
    return get(Word);
}

void ZNSpokenLine::addWord(ZNWord* word)
{
    add(Word, word);
}

void ZNSpokenLine::removeWord(ZNWord* word)
{
    remove(Word, word);
}

void ZNSpokenLine::updateVisibleText()
{
    invalidateVisibleText();
    announce(QStringLiteral("visibleText"));
}

} // namespace zn
