#pragma once

#include "PreferencesWindow/CustomShortCuts/NNShortCutKey.h"

#include <QWidget>

namespace zn {

// Records one key press with its modifiers. The press is reported once, on the next turn after
// it finishes (key released, every modifier released, or the focus gone), however many of those
// happen.
class NNKeyPressRecordView : public QWidget {
    Q_OBJECT
public:
    explicit NNKeyPressRecordView(QWidget* parent = nullptr);

    const NNShortCutKey& shortCutKey() const { return m_shortCutKey; }
    void setShortCutKey(const NNShortCutKey& key);
    QSize sizeHint() const override;

signals:
    void didRecord(const zn::NNShortCutKey& key);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void shortCutKeyDidChanged();

    NNShortCutKey m_shortCutKey;
    bool m_recording = false;
    bool m_reportPending = false;
};

} // namespace zn
