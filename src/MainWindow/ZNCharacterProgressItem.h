#pragma once

#include <QString>

namespace zn {

class ZNCharacter;

// One row of the recording-session sheet: a character with its actor and talent and the share
// of its lines that are done in the default language.
class ZNCharacterProgressItem {
public:
    explicit ZNCharacterProgressItem(ZNCharacter* character = nullptr) { setCharacter(character); }

    ZNCharacter* character() const { return m_character; }
    void setCharacter(ZNCharacter* character);
    // "Name (actor,talent)", or the name alone without either.
    const QString& name() const { return m_name; }
    quint64 totalLines() const { return m_totalLines; }
    quint64 doneLines() const { return m_doneLines; }
    // "33.3%", or "No Lines".
    const QString& progress() const { return m_progress; }

private:
    ZNCharacter* m_character = nullptr;
    QString m_name;
    quint64 m_totalLines = 0;
    quint64 m_doneLines = 0;
    QString m_progress;
};

} // namespace zn
