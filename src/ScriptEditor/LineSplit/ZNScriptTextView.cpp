/*
 * Converts pasted HTML to mark-up and inserts it as plain text, so the editor's document receives
 * no formatting from a paste.
 */
#include "ScriptEditor/LineSplit/ZNScriptTextView.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zn {

ZNScriptTextView::ZNScriptTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
}

bool ZNScriptTextView::canInsertFromMimeData(const QMimeData* source) const
{
    // HTML that comes without a plain-text form must be accepted too, since insertFromMimeData can
    // convert it.
    return source && (source->hasHtml() || source->hasText());
}

void ZNScriptTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    if (!source->hasHtml()) {
        if (source->hasText())
            insertPlainText(source->text());
        return;
    }
    const ZNStyledText styled = ZNStyledText::fromHtml(source->html());
    const QString markup = ZNMarkDownHelper::sharedHelper().markdownStringFrom(styled);
    // The source may be the clipboard's own data, which clearing it frees: read first.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && source == clipboard->mimeData()) {
        clipboard->clear();
        clipboard->setText(markup);
    }
    // Uses the string made earlier, as the source may no longer exist once the clipboard was
    // cleared.
    insertPlainText(markup);
}

} // namespace zn
