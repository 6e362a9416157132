/*
 * Implements the test double. The constructor installs it with Dialogs::install and keeps what it
 * replaced, and the destructor puts that back, so scripted dialogs can be nested. Each call
 * appends a Shown record and takes its answer from the front of its queue. A message box also
 * stays in openMessages_ while whileMessageShown runs, so openBoxes and updateNotice see it as
 * they would a real modal box that is waiting.
 */
#include "ScriptedDialogs.h"

#include <QDialog>
#include <algorithm>

// previous_ takes what install returns: the dialogs in force before this one.
ScriptedDialogs::ScriptedDialogs() : previous_(Dialogs::install(this))
{
}

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::install(previous_);
}

QStringList ScriptedDialogs::messages() const
{
    QStringList texts;
    for (const Shown &s : shown)
        if (s.kind == QLatin1String("message"))
            texts << s.text;
    return texts;
}

QStringList ScriptedDialogs::openBoxes() const
{
    QStringList texts;
    for (const auto *boxes : {&openNotices_, &openMessages_})
        for (const auto &box : *boxes)
            texts << box.second;
    return texts;
}

MsgResult ScriptedDialogs::messageBox(const QString &text, const QString &caption, MsgIcon icon, MsgButtons buttons)
{
    return keyedMessageBox(QString(), text, caption, icon, buttons);
}

MsgResult ScriptedDialogs::keyedMessageBox(const QString &key, const QString &text, const QString &caption,
                                           MsgIcon icon, MsgButtons buttons)
{
    shown.push_back({QStringLiteral("message"), text, caption, icon});
    // Pushed before the callback and popped after it, so boxes that the callback shows push and
    // pop above this one, like a stack.
    openMessages_.emplace_back(key, text);
    if (whileMessageShown) {
        // A reference into shown would dangle once a nested push_back makes the vector grow and
        // move its items.
        const Shown box = shown.back(); // the callback may show more boxes
        whileMessageShown(box);
    }
    openMessages_.pop_back();
    if (!messageAnswers.empty()) {
        const MsgResult answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    // For example, a YesNo box with no answer queued returns Cancel, not No.
    return (buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel) ? MsgResult::Ok : MsgResult::Cancel;
}

void ScriptedDialogs::showNotice(const QString &key, const QString &text, const QString &caption, MsgIcon icon)
{
    shown.push_back({QStringLiteral("notice"), text, caption, icon});
    // A notice shown again under a key first loses its old entry, then goes to the end with its
    // new text, so each key has one entry.
    closeNotice(key);
    openNotices_.emplace_back(key, text);
}

void ScriptedDialogs::updateNotice(const QString &key, const QString &text)
{
    for (auto *boxes : {&openNotices_, &openMessages_})
        for (auto &box : *boxes)
            if (!key.isEmpty() && box.first == key)
                box.second = text;
}

void ScriptedDialogs::closeNotice(const QString &key)
{
    // Only the first match is erased; showNotice keeps no more than one entry per key.
    const auto open = std::find_if(openNotices_.begin(), openNotices_.end(),
                                   [&key](const auto &notice) { return notice.first == key; });
    if (open != openNotices_.end())
        openNotices_.erase(open);
}

std::optional<QString> ScriptedDialogs::inputBox(const QString &caption, const QString &prompt, const QString &)
{
    shown.push_back({QStringLiteral("input"), prompt, caption, MsgIcon::None});
    return take(inputAnswers);
}

std::optional<QString> ScriptedDialogs::take(std::deque<QString> &answers)
{
    if (answers.empty())
        return std::nullopt;
    const QString answer = answers.front();
    answers.pop_front();
    // A null QString() cancels, while an empty but not null QString("") returns an empty text.
    if (answer.isNull())
        return std::nullopt;
    return answer;
}

std::optional<QString> ScriptedDialogs::nextFile(const QString &kind, const QString &text, const QString &caption)
{
    shown.push_back({kind, text, caption, MsgIcon::None});
    // Open, save and folder dialogs share one queue, answered in the order they are called.
    return take(fileAnswers);
}

std::optional<QString> ScriptedDialogs::openFile(const QString &title, const QString &filter, const QString &)
{
    return nextFile(QStringLiteral("open"), filter, title);
}

std::optional<QString> ScriptedDialogs::saveFile(const QString &title, const QString &filter, const QString &)
{
    return nextFile(QStringLiteral("save"), filter, title);
}

std::optional<QString> ScriptedDialogs::chooseFolder(const QString &title, const QString &directory)
{
    return nextFile(QStringLiteral("folder"), directory, title);
}

bool ScriptedDialogs::shellOpen(const QString &path)
{
    shown.push_back({QStringLiteral("shell"), path, QString(), MsgIcon::None});
    return shellOpenWorks;
}

int ScriptedDialogs::execModal(QDialog &dialog)
{
    shown.push_back({QStringLiteral("modal"), dialog.objectName(), dialog.windowTitle(), MsgIcon::None});
    // With no script left, the modal dialog counts as rejected.
    if (modalAnswers.empty())
        return QDialog::Rejected;
    // The function is moved out before pop_front so it is still alive when it runs.
    const auto answer = std::move(modalAnswers.front());
    modalAnswers.pop_front();
    return answer(dialog);
}
