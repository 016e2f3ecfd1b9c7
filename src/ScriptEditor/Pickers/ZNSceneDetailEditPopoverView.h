#pragma once

#include <QFrame>

#include <functional>

class QLineEdit;

namespace zn {

class UndoManager;
class ZNScene;

// The popover in which one scene's heading, reel number and loop start number are edited. All
// changes made while it shows one scene are one undo step, however it closes: Return in the
// heading, a click outside, Escape, or being handed another scene.
class ZNSceneDetailEditPopoverView : public QFrame {
    Q_OBJECT
public:
    explicit ZNSceneDetailEditPopoverView(QWidget* parent = nullptr);
    ~ZNSceneDetailEditPopoverView() override;

    ZNScene* editingScriptNode() const { return m_scene; }
    // Closes the previous scene's undo group and opens one for this scene.
    void setEditingScriptNode(ZNScene* scene);
    // Told when the edit ends through the heading, so that row heights can follow the text.
    void setEditDidEnd(std::function<void()> editDidEnd) { m_editDidEnd = std::move(editDidEnd); }

    // Shows the popover for the scene below the given global point.
    void popUp(ZNScene* scene, const QPoint& globalPosition);

    void scriptTextDidEdit();
    void resetReelNumber();
    void resetLoopStartNumber();

    QLineEdit* scriptTextView() const { return m_textField; }
    QLineEdit* reelNameTextField() const { return m_reelField; }
    QLineEdit* loopStartTextField() const { return m_loopField; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void closeUndoGroup();
    void loadFields();
    void scriptTextDidChange(const QString& text);

    ZNScene* m_scene = nullptr;
    UndoManager* m_groupOwner = nullptr; // set while this popover's group is open
    std::function<void()> m_editDidEnd;
    QLineEdit* m_textField = nullptr;
    QLineEdit* m_reelField = nullptr;
    QLineEdit* m_loopField = nullptr;
};

} // namespace zn
