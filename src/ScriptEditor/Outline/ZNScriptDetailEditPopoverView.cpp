/*
 * Runs two popup frames, one that edits a filmed line's text and tells which loops the line falls
 * in, and one that picks the secondary language. Being handed a line closes the undo group of the
 * previous one, opens a new group, loads the text under a loading flag and starts a loop count;
 * what is typed then goes straight into the model. The count answers through the main queue with a
 * generation number, so an answer meant for an earlier line is dropped. Hiding the popup closes
 * the group and then calls the owner back. The language list keeps its rows parallel to a vector,
 * which is how a picked row finds its language.
 */
#include "ScriptEditor/Outline/ZNScriptDetailEditPopoverView.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/Spelling/SpellChecker.h"
#include "ScriptEditor/Outline/ZNScriptOutlineDelegate.h"
#include "ScriptEditor/ScriptEditorLog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

namespace {

// Falls back from name to code to an empty string, so a nameless language with code "fr" reads
// "fr". A null language gives an empty string too, which lets the title be built for a line
// without a spoken line.
QString languageName(const ZNLanguage* language)
{
    return language ? language->name().value_or(language->code().value_or(QString())) : QString();
}

} // namespace

ZNLoopCounting* ZNLoopCounting::shared()
{
    // The registry keeps its copy, so the counter outlives this call.
    return part(kZNLoopCounting).get();
}

// The checks run from worst to best: a scene number of 0 makes the loops meaningless, so it is
// tested before the empty list. For scene 3 with loops 7 and 8, reel 2 gives "Scene 3, Reel 2,
// Loops 7, 8", while reel 0 or no reel gives "Scene 3, Loops 7, 8".
QString znLoopCountText(const ZNLoopCounting::Result& result, std::optional<qint64> reel)
{
    if (reel && *reel == 0)
        reel.reset();
    if (result.sceneNumber == 0) {
        qCInfo(lcScriptEditor, "Scene %lld Loop Invalid!", static_cast<long long>(result.sceneNumber));
        return QObject::tr("Invalid Loops");
    }
    if (result.loopNumbers.isEmpty())
        return QObject::tr("No Loop?");
    const QString loops = result.loopNumbers.join(QStringLiteral(", "));
    // The loop text is filled in last on purpose: chained arg() calls search the text already
    // inserted, so a percent sign in a loop name would be taken for a place marker by a later
    // call.
    if (reel)
        return QObject::tr("Scene %1, Reel %2, Loops %3").arg(result.sceneNumber).arg(*reel).arg(loops);
    if (result.loopNumbers.size() == 1)
        return QObject::tr("Scene %1, Loop %2").arg(result.sceneNumber).arg(loops);
    return QObject::tr("Scene %1, Loops %2").arg(result.sceneNumber).arg(loops);
}

QString znUncountedLoopText(qint64 sceneNumber, std::optional<qint64> reel)
{
    return reel ? QObject::tr("Scene %1, Reel %2").arg(sceneNumber).arg(*reel)
                : QObject::tr("Scene %1").arg(sceneNumber);
}

// The text field is created as a ZNScriptTextEditor but kept as a QPlainTextEdit; the static_casts
// here and in setEditingScriptNode rely on that type. The Popup flag makes a click outside close
// the frame, which reaches endEdit through hideEvent.
ZNScriptDetailEditPopoverView::ZNScriptDetailEditPopoverView(QWidget* parent)
    : QFrame(parent, Qt::Popup), m_title(new QLabel(this)), m_textView(new ZNScriptTextEditor(this)),
      m_otherLanguages(new QTableWidget(0, 2, this)), m_loopText(new QLabel(this)), m_indicator(new QProgressBar(this))
{
    setObjectName(QStringLiteral("detailEditPopover"));
    setFrameShape(QFrame::StyledPanel);
    m_title->setObjectName(QStringLiteral("detailEditPopoverTitle"));
    m_textView->setObjectName(QStringLiteral("detailEditPopoverText"));
    // The cell editor's behaviour (Return ends the edit, rich text pastes as mark-up, spelling)
    // in a framed, scrolling field.
    m_textView->setFrameShape(QFrame::StyledPanel);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(static_cast<ZNScriptTextEditor*>(m_textView), &ZNScriptTextEditor::returnPressed, this,
            &ZNScriptDetailEditPopoverView::scriptTextDidEdit);
    m_otherLanguages->setHorizontalHeaderLabels({tr("Language"), tr("Text")});
    m_otherLanguages->verticalHeader()->hide();
    m_otherLanguages->horizontalHeader()->setStretchLastSection(true);
    m_otherLanguages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_otherLanguages->setMaximumHeight(110);
    m_indicator->setRange(0, 0); // busy
    m_indicator->setTextVisible(false);
    m_indicator->setMaximumHeight(10);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_textView);
    layout->addWidget(m_otherLanguages);
    layout->addWidget(m_loopText);
    layout->addWidget(m_indicator);
    // textChanged also fires when the program sets the text, not just when the user types, hence
    // the m_loading check at the other end.
    connect(m_textView, &QPlainTextEdit::textChanged, this, &ZNScriptDetailEditPopoverView::controlTextDidChange);
}

ZNScriptDetailEditPopoverView::~ZNScriptDetailEditPopoverView()
{
    // Destroying a popover that is still open must close its undo group here, because the base
    // class destructors can no longer reach this class's hideEvent. The end callback is not
    // called. The label and the busy bar are children and still exist at this point, so the cancel
    // may update them.
    cancelCalculatingLoopCount();
    if (UndoManager* owner = std::exchange(m_groupOwner, nullptr))
        owner->endUndoGrouping();
}

void ZNScriptDetailEditPopoverView::setEditingScriptNode(ZNFilmedLine* line)
{
    cancelCalculatingLoopCount();
    // The old group is closed before m_line changes, so edits to two lines don't merge into one
    // undo step. The exchange clears the pointer, which keeps a later hide from ending the same
    // group again. A null line stops after this and leaves the popover without an edit.
    if (UndoManager* owner = std::exchange(m_groupOwner, nullptr))
        owner->endUndoGrouping();
    m_line = line;
    if (!m_line)
        return;
    if (m_line->context() && m_line->context()->undoManager()) {
        // The manager that opened the group is remembered and not looked up again later, so begin
        // and end reach the same object. endEdit also reads this pointer to know whether an edit
        // was open.
        m_groupOwner = m_line->context()->undoManager();
        m_groupOwner->beginUndoGrouping();
    }
    const ZNSpokenLine* spoken = m_line->currentlyDefaultSpokenLine();
    const ZNLanguage* own = spoken ? spoken->language() : nullptr;
    auto* editor = static_cast<ZNScriptTextEditor*>(m_textView);
    // Changing the spelling underline reformats the text the field still holds from the last
    // line, which reads as an edit: none of it may reach this line.
    m_loading = true;
    editor->setSpellChecker(SpellChecker::forLanguage(own ? own->code().value_or(QString()) : QString()));
    m_textView->setPlainText(m_line->scriptText());
    m_loading = false;
    m_title->setText(tr("Line #%1: %2").arg(m_line->lineNumber()).arg(languageName(own)));

    std::vector<ZNLanguage*> languages =
        m_line->context() ? ZNLanguage::allProjectLanguagesInContext(m_line->context()) : std::vector<ZNLanguage*>();
    // Sorted by the name shown, comparing character codes, so capitals come before small letters.
    // The stable sort keeps languages with equal names in the order the context gave them.
    std::stable_sort(languages.begin(), languages.end(),
                     [](const ZNLanguage* a, const ZNLanguage* b) { return languageName(a) < languageName(b); });
    m_otherLanguages->setRowCount(0);
    for (ZNLanguage* language : languages) {
        if (language == own)
            continue;
        // The line's own language is in the text field already, and a language in which this line
        // has no spoken line gets no row. If no row is left, the table is hidden below.
        const ZNSpokenLine* other = m_line->spokenLineInLanguage(language);
        if (!other)
            continue;
        const int row = m_otherLanguages->rowCount();
        m_otherLanguages->insertRow(row);
        m_otherLanguages->setItem(row, 0, new QTableWidgetItem(languageName(language)));
        m_otherLanguages->setItem(row, 1, new QTableWidgetItem(other->scriptText()));
    }
    m_otherLanguages->setVisible(m_otherLanguages->rowCount() > 0);
    startCalculatingLoopCount();
}

void ZNScriptDetailEditPopoverView::popUp(ZNFilmedLine* line, const QPoint& globalPosition)
{
    // The contents come first because the title and the visibility of the table decide the size
    // adjustSize() finds. The frame is placed before it is shown, so it does not appear elsewhere
    // and jump.
    setEditingScriptNode(line);
    adjustSize();
    move(globalPosition);
    show();
    m_textView->setFocus();
}

void ZNScriptDetailEditPopoverView::startCalculatingLoopCount()
{
    if (!m_line)
        return;
    ZNScene* scene = m_line->scene();
    ZNCharacter* character = m_line->character();
    // Without a character there is nothing to count, so the place alone is shown at once and no
    // operation starts. A line without a scene shows scene number 0.
    if (!character) {
        qCInfo(lcScriptEditor, "No Char???");
        showLoopText(znUncountedLoopText(scene ? scene->sceneNumber() : 0, scene ? scene->reelNumber() : std::nullopt));
        return;
    }
    m_loopText->hide();
    m_indicator->show();
    ZNProject* project = m_line->project() ? m_line->project() : (scene ? scene->project() : nullptr);
    QStringList sceneUUIDs;
    bool found = false;
    // Collects the scenes in order and stops at the line's own: with scenes A, B, C, D and a line
    // in C, the request holds A, B, C. Without a project the list is empty and the scene counts as
    // not found.
    for (ZNScene* s : project ? project->allSortedScenes() : std::vector<ZNScene*>()) {
        sceneUUIDs << s->uuid().value_or(QString());
        if (scene && s->uuid() == scene->uuid()) {
            found = true;
            break;
        }
    }
    if (!found) {
        qCInfo(lcScriptEditor, "invalid scene!");
        return;
    }
    const QString name = character->name().value_or(QString());
    if (name.isEmpty()) {
        qCInfo(lcScriptEditor, "No Character?");
        return;
    }
    // A counter set on this view takes precedence over the registered one. With neither, the
    // cancel below takes down the busy bar and leaves "Loop ?".
    ZNLoopCounting* counter = m_counter ? m_counter : ZNLoopCounting::shared();
    if (!counter) {
        cancelCalculatingLoopCount();
        return;
    }
    ZNSpokenLine* spoken = m_line->currentlyDefaultSpokenLine();
    ZNLoopCounting::Request request;
    request.parentContext = m_line->context();
    request.languageCode = spoken && spoken->language() ? spoken->language()->code().value_or(QString()) : QString();
    request.sceneUUIDs = sceneUUIDs;
    request.characterNames = {name};
    request.line = spoken;
    const quint64 generation = ++m_generation;
    QPointer<ZNScriptDetailEditPopoverView> view(this);
    // The finish may arrive on another thread, so it does nothing but pass the result to the main
    // queue. The popover can be gone by then, which is why the QPointer is tested inside the
    // posted function and not before.
    m_operation = counter->start(request, [view, generation](const ZNLoopCounting::Result& result) {
        mainQueue().post([view, generation, result] {
            if (view)
                view->loopCountDidFinish(generation, result);
        });
    });
}

void ZNScriptDetailEditPopoverView::loopCountDidFinish(quint64 generation, const ZNLoopCounting::Result& result)
{
    // Opening a first line raises the generation to 1 by the cancel and to 2 by the start; moving
    // on to a second line makes it 3 and then 4, so a late answer carrying 2 is dropped here. A
    // null operation means that the count was already finished or cancelled.
    if (generation != m_generation || !m_operation)
        return;
    m_operation.reset();
    m_indicator->hide();
    m_loopText->show();
    // An unfinished count leaves the label with the text it had, which is "Loop ?" after
    // setEditingScriptNode.
    if (!result.completed)
        return;
    ZNScene* scene = m_line ? m_line->scene() : nullptr;
    m_loopText->setText(znLoopCountText(result, scene ? scene->reelNumber() : std::nullopt));
}

void ZNScriptDetailEditPopoverView::cancelCalculatingLoopCount()
{
    // cancel() is a request, and a finish may still arrive after it; raising the generation first
    // makes sure that such an answer is ignored. With nothing running, this still resets the label
    // and hides the busy bar.
    ++m_generation;
    if (auto operation = std::exchange(m_operation, nullptr))
        operation->cancel();
    showLoopText(tr("Loop ?"));
}

void ZNScriptDetailEditPopoverView::showLoopText(const QString& text)
{
    m_indicator->hide();
    m_loopText->setText(text);
    m_loopText->show();
}

void ZNScriptDetailEditPopoverView::controlTextDidChange()
{
    // m_line stays set after the popup hides, and the line can be deleted while it is still held
    // here, so its state is checked before anything is written.
    if (m_loading || !m_line || m_line->isDeleted())
        return;
    // The underline's later passes change formats only.
    const QString text = znTypedText(m_textView);
    if (text == m_line->scriptText())
        return;
    m_line->setScriptText(text);
    m_line->invalidateVisibleText();
    m_line->requestUpdateVisibleText();
}

void ZNScriptDetailEditPopoverView::scriptTextDidEdit()
{
    close(); // the hide ends the edit
}

void ZNScriptDetailEditPopoverView::endEdit()
{
    // The remembered manager doubles as the mark of an open edit: if the group was already closed,
    // or none was opened, the callback is not called. It runs after the group has ended, so
    // changes it makes do not join the line's undo step. m_line is kept because the callback may
    // ask for the edited line.
    UndoManager* owner = std::exchange(m_groupOwner, nullptr);
    if (owner)
        owner->endUndoGrouping();
    cancelCalculatingLoopCount();
    if (owner && m_editDidEnd)
        m_editDidEnd();
}

void ZNScriptDetailEditPopoverView::hideEvent(QHideEvent* event)
{
    // Return, a click outside and Escape all hide the popup: the edit ends here, once.
    endEdit();
    QFrame::hideEvent(event);
}

ZNScriptSecondaryLanguagePopoverView::ZNScriptSecondaryLanguagePopoverView(QWidget* parent)
    : QFrame(parent, Qt::Popup), m_table(new QTableWidget(0, 1, this))
{
    setObjectName(QStringLiteral("secondaryLanguagePopover"));
    setFrameShape(QFrame::StyledPanel);
    m_table->setHorizontalHeaderLabels({tr("Secondary Language")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table);
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { pickRow(row); });
    // Activation adds the Return key, so a row can also be picked from the keyboard.
    connect(m_table, &QTableWidget::cellActivated, this, [this](int row, int) { pickRow(row); });
    resize(220, 160);
}

void ZNScriptSecondaryLanguagePopoverView::populateSecondaryLanguages(const std::vector<ZNLanguage*>& languages)
{
    // Row i must stand for m_languages[i], since pickRow indexes the vector by row. From English
    // (default), French and German, row 0 becomes French and row 1 German. A language whose
    // default flag is unset counts as not default.
    m_languages.clear();
    std::copy_if(languages.begin(), languages.end(), std::back_inserter(m_languages),
                 [](const ZNLanguage* l) { return !l->isDefault().value_or(false); });
    m_table->clearSelection();
    m_table->setRowCount(int(m_languages.size()));
    for (std::size_t i = 0; i < m_languages.size(); ++i) {
        auto* item = new QTableWidgetItem(languageName(m_languages[i]));
        // Bold marks the current secondary language. The items are made anew on each call, so no
        // bold font is left over from an earlier choice.
        if (m_languages[i]->isSecondary().value_or(false)) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        m_table->setItem(int(i), 0, item);
    }
}

void ZNScriptSecondaryLanguagePopoverView::pickRow(int row)
{
    if (row < 0 || std::size_t(row) >= m_languages.size())
        return;
    // The old flag is cleared before the new one is set, so no two listed languages are secondary
    // at once; picking the current one again ends with it set. The default language is not in the
    // list, and its flag is left as it is. The callback comes last, when the model holds the new
    // choice and the popup is closed.
    for (ZNLanguage* language : m_languages)
        if (language->isSecondary().value_or(false))
            language->setIsSecondary(false);
    m_languages[std::size_t(row)]->setIsSecondary(true);
    close();
    if (m_didPick)
        m_didPick();
}

} // namespace zn
