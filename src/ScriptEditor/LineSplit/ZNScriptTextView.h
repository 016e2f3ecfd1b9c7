#pragma once

#include <QTextEdit>

namespace zn {

// A script text editor whose paste turns rich text (from a word processor or a browser) into
// the script's mark-up, so bold, italic and underline survive as the script writes them.
class ZNScriptTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit ZNScriptTextView(QWidget* parent = nullptr);

protected:
    // Rich text on the clipboard is replaced by its mark-up form as plain text, which stays
    // there, and pasted as such; plain text pastes as it is.
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
};

} // namespace zn
