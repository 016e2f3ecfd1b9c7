/*
 * Works out a row's label and progress once, when the character is set, and keeps them as plain
 * values. Later changes to the character or its lines show only after setCharacter is called
 * again.
 */
#include "MainWindow/ZNCharacterProgressItem.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"

#include <QCoreApplication>
#include <QStringList>

namespace zn {

void ZNCharacterProgressItem::setCharacter(ZNCharacter* character)
{
    m_character = character;
    // Reset first, so that a null character leaves an empty name and "No Lines".
    m_name.clear();
    m_totalLines = 0;
    m_doneLines = 0;
    if (character) {
        m_name = character->name().value_or(QString());
        QStringList people;
        for (const auto& who : {character->actorName(), character->talent()}) {
            if (who && !who->isEmpty())
                people << *who;
        }
        if (!people.isEmpty())
            m_name += QStringLiteral(" (%1)").arg(people.join(QLatin1Char(',')));
        // Without a default language the lines are still counted, but none of them as done.
        const ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(character->context());
        for (const ZNFilmedLine* line : character->filmedLine()) {
            ++m_totalLines;
            const ZNSpokenLine* spoken = language ? line->spokenLineInLanguage(language) : nullptr;
            if (spoken && spoken->isDone())
                ++m_doneLines;
        }
    }
    // The test for zero avoids dividing 0 by 0; 2 done of 3 lines gives "66.7%".
    m_progress = m_totalLines == 0 ? QCoreApplication::translate("ZNCharacterProgressItem", "No Lines")
                                   : QString::asprintf("%3.1f%%", 100.0 * double(m_doneLines) / double(m_totalLines));
}

} // namespace zn
