#pragma once

#include "Common/Timecode/ZNTimeCode.h"

#include <QLineEdit>
#include <QPointer>

namespace zn {

// The toolbar's timecode: shows one timecode value as large white text on black, is where a
// timecode to go to is typed, greys out while it has nothing to show, and turns red when the
// toolbar rejects what was typed. Parsing and seeking are the toolbar's.
class ZNTimeCodeTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit ZNTimeCodeTextField(QWidget* parent = nullptr);

    // Follows the value's text from now on; the same value again only resynchronises the
    // enabled state.
    void setTimeCode(ZNTimeCode* timeCode);
    ZNTimeCode* timeCode() const { return m_timeCode; }

    void update();
    void syncEntryStatus();
    void enableEntry() { setEnabled(true); }
    void disableEntry() { setEnabled(false); }
    void setInvalidEntry();
    void setValidEntry();
    bool isInvalidEntry() const { return m_invalid; }

private:
    void setTextColour(const QColor& colour);

    QPointer<ZNTimeCode> m_timeCode;
    QMetaObject::Connection m_connection;
    bool m_invalid = false;
};

} // namespace zn
