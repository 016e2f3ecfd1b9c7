#pragma once

// Small helpers shared by the document's sources.

#include "Platform/ObjectGraph/UndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace zn::detail {

// User-visible texts of the document, looked up with the English text as key.
inline QString localized(const char* text)
{
    return QCoreApplication::translate("Document", text);
}

inline QString expandTilde(const QString& path)
{
    if (path == u'~')
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

inline QString abbreviateTilde(const QString& path)
{
    const QString home = QDir::homePath();
    return path.startsWith(home + u'/') ? u'~' + path.mid(home.size()) : path;
}

// Undo registration off for a scope (no-op without an undo manager).
class UndoRegistrationPause {
public:
    explicit UndoRegistrationPause(UndoManager* undo) : m_undo(undo)
    {
        if (m_undo)
            m_undo->disableUndoRegistration();
    }
    ~UndoRegistrationPause()
    {
        if (m_undo)
            m_undo->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause&) = delete;
    UndoRegistrationPause& operator=(const UndoRegistrationPause&) = delete;

private:
    UndoManager* m_undo;
};

} // namespace zn::detail
