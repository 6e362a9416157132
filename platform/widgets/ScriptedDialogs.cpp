#include "ScriptedDialogs.h"

#include <QDialog>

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

MsgResult ScriptedDialogs::messageBox(const QString &text, const QString &caption, MsgIcon icon, MsgButtons buttons)
{
    shown.push_back({QStringLiteral("message"), text, caption, icon});
    if (whileMessageShown)
        whileMessageShown(shown.back());
    if (!messageAnswers.empty()) {
        const MsgResult answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    return (buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel) ? MsgResult::Ok : MsgResult::Cancel;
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
    if (answer.isNull())
        return std::nullopt;
    return answer;
}

std::optional<QString> ScriptedDialogs::nextFile(const QString &kind, const QString &text, const QString &caption)
{
    shown.push_back({kind, text, caption, MsgIcon::None});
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
    if (modalAnswers.empty())
        return QDialog::Rejected;
    const auto answer = std::move(modalAnswers.front());
    modalAnswers.pop_front();
    return answer(dialog);
}
