#pragma once

#include "Platform/PartRegistry.h"

#include <QFrame>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTableWidget;

namespace zn {

class ObjectContext;
class UndoManager;
class ZNFilmedLine;
class ZNLanguage;
class ZNSpokenLine;

// Counts in which dubbing loops of its scene a line falls. The reports register the
// application's counter; with none the line popover shows "Loop ?".
class ZNLoopCounting {
public:
    struct Request {
        ObjectContext* parentContext = nullptr;
        QString languageCode;
        QStringList sceneUUIDs; // from the first scene up to and including the line's
        QStringList characterNames;
        ZNSpokenLine* line = nullptr;
    };
    struct Result {
        bool completed = false;
        QStringList loopNumbers; // sorted
        qint64 sceneNumber = 0; // 0: not found
    };
    // A running count; cancel() asks it to stop (cooperatively).
    class Operation {
    public:
        virtual ~Operation() = default;
        virtual void cancel() = 0;
    };
    using Finish = std::function<void(const Result&)>;

    virtual ~ZNLoopCounting() = default;
    // Starts counting off the main thread; finish is called once, from any thread.
    virtual std::shared_ptr<Operation> start(const Request& request, Finish finish) = 0;

    // The one provided for kZNLoopCounting, or none.
    static ZNLoopCounting* shared();
};

inline constexpr PartKey<std::shared_ptr<ZNLoopCounting>> kZNLoopCounting{"loopCounting"};

// "Scene 3, Loops 7, 8" and its kin from a finished count; reel 0 counts as none.
QString znLoopCountText(const ZNLoopCounting::Result& result, std::optional<qint64> reel);
// What a line without character shows at once: "Scene 4, Reel 2" (a reel of 0 is shown).
QString znUncountedLoopText(qint64 sceneNumber, std::optional<qint64> reel);

// The popover of one filmed line: its default-language text in a larger field, its number and
// language, its text in the other languages, and the loops it falls in. Every change made while
// it shows one line is one undo step, however it closes: the text field's action, a click
// outside, Escape, or being handed another line.
class ZNScriptDetailEditPopoverView : public QFrame {
    Q_OBJECT
public:
    explicit ZNScriptDetailEditPopoverView(QWidget* parent = nullptr);
    ~ZNScriptDetailEditPopoverView() override;

    ZNFilmedLine* editingScriptNode() const { return m_line; }
    // Closes the previous line's undo group, opens one for this line and counts its loops.
    void setEditingScriptNode(ZNFilmedLine* line);
    // Told when an edit ends, so that row heights can follow the text.
    void setEditDidEnd(std::function<void()> editDidEnd) { m_editDidEnd = std::move(editDidEnd); }
    void setLoopCounter(ZNLoopCounting* counter) { m_counter = counter; }

    void popUp(ZNFilmedLine* line, const QPoint& globalPosition);

    void startCalculatingLoopCount();
    void cancelCalculatingLoopCount();
    bool isCalculatingLoopCount() const { return m_operation != nullptr; }
    void controlTextDidChange();
    // The text field's action (Return): ends the edit and closes the popover.
    void scriptTextDidEdit();

    QPlainTextEdit* scriptTextView() const { return m_textView; }
    QLabel* editingLineLanguageNameTextField() const { return m_title; }
    QLabel* loopCountTextField() const { return m_loopText; }
    QProgressBar* loopCountCalculatingIndicator() const { return m_indicator; }
    QTableWidget* otherLanguagesTable() const { return m_otherLanguages; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void endEdit();
    void showLoopText(const QString& text);
    void loopCountDidFinish(quint64 generation, const ZNLoopCounting::Result& result);

    ZNFilmedLine* m_line = nullptr;
    UndoManager* m_groupOwner = nullptr; // set while this popover's group is open
    std::function<void()> m_editDidEnd;
    ZNLoopCounting* m_counter = nullptr;
    std::shared_ptr<ZNLoopCounting::Operation> m_operation;
    quint64 m_generation = 0; // a finish of an earlier count is ignored
    bool m_loading = false;
    QLabel* m_title = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    QTableWidget* m_otherLanguages = nullptr;
    QLabel* m_loopText = nullptr;
    QProgressBar* m_indicator = nullptr;
};

// The list of the project's languages other than the default one, from which the user picks
// the secondary language; opened from the secondary-language column's header.
class ZNScriptSecondaryLanguagePopoverView : public QFrame {
    Q_OBJECT
public:
    explicit ZNScriptSecondaryLanguagePopoverView(QWidget* parent = nullptr);

    void populateSecondaryLanguages(const std::vector<ZNLanguage*>& languages);
    const std::vector<ZNLanguage*>& secondaryLanguages() const { return m_languages; }
    // Marks the language at row secondary (and no other) and closes.
    void pickRow(int row);
    void setDidPick(std::function<void()> didPick) { m_didPick = std::move(didPick); }
    QTableWidget* table() const { return m_table; }

private:
    std::vector<ZNLanguage*> m_languages;
    std::function<void()> m_didPick;
    QTableWidget* m_table = nullptr;
};

} // namespace zn
