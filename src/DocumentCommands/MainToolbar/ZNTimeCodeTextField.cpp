/*
 * Shows a timecode's text in a line edit and keeps its colour and enabled state in step.
 * setTimeCode subscribes to the value's text signal, so each emission runs update, which clears an
 * invalid mark and replaces whatever the field holds. A red entry therefore lasts until the next
 * such signal or a direct setValidEntry.
 */
#include "DocumentCommands/MainToolbar/ZNTimeCodeTextField.h"

#include "Common/Timecode/ZNTimeCode.h"

#include <QPalette>

namespace zn {

ZNTimeCodeTextField::ZNTimeCodeTextField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("timeCodeTextField"));
    QFont big = font();
    big.setPointSize(25);
    setFont(big);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setTextColour(Qt::white);
    disableEntry();
}

void ZNTimeCodeTextField::setTextColour(const QColor& colour)
{
    QPalette p = palette();
    // The disabled group is dimmed so the greyed state shows: darker(160) divides brightness by
    // 1.6, taking white from 255 to about 159.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? colour.darker(160) : colour);
    setPalette(p);
}

void ZNTimeCodeTextField::setTimeCode(ZNTimeCode* timeCode)
{
    if (timeCode != m_timeCode) {
        // Without this, the previous value would keep triggering update after the switch.
        disconnect(m_connection);
        m_timeCode = timeCode;
        if (timeCode)
            m_connection = connect(timeCode, &ZNTimeCode::timeCodeStringChanged, this, &ZNTimeCodeTextField::update);
        update();
    }
    syncEntryStatus();
}

void ZNTimeCodeTextField::update()
{
    if (!m_timeCode) {
        setText(QStringLiteral("00:00:00:00"));
        return;
    }
    setValidEntry();
    setText(m_timeCode->timeCodeString());
}

void ZNTimeCodeTextField::syncEntryStatus()
{
    if (m_timeCode)
        enableEntry();
    else
        disableEntry();
}

void ZNTimeCodeTextField::setInvalidEntry()
{
    m_invalid = true;
    setTextColour(Qt::red);
}

void ZNTimeCodeTextField::setValidEntry()
{
    m_invalid = false;
    setTextColour(Qt::white);
}

} // namespace zn
