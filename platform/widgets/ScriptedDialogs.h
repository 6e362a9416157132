// Test double of the dialogs seam: answers come from queues filled by the test, every dialog
// shown is recorded, and the boxes still open (notices, and message boxes not yet answered while
// whileMessageShown runs) can be read at any moment. An unscripted message box answers OK (or Cancel when it has no OK),
// an unscripted input, file, folder or modal dialog is cancelled, and shellOpen succeeds unless
// the test says otherwise.
#pragma once

#include "Dialogs.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; // "message", "notice", "input", "open", "save", "folder", "shell", "modal"
        QString text; // message text, prompt, filter or path
        QString caption;
        MsgIcon icon = MsgIcon::None;
    };

    // Installs itself for its lifetime, then puts back the dialogs that were installed before.
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    std::deque<MsgResult> messageAnswers;
    // A null QString() in these queues answers Cancel.
    std::deque<QString> inputAnswers;
    std::deque<QString> fileAnswers; // open, save and folder dialogs in turn
    // Each plays the user on one modal dialog (sets its controls, presses its buttons) and
    // returns the dialog's result code.
    std::deque<std::function<int(QDialog &)>> modalAnswers;
    std::vector<Shown> shown;
    // Runs while a message box is open, before it is answered: the user taking their time (the
    // event loop may run here, as it does under a modal box).
    std::function<void(const Shown &)> whileMessageShown;
    // What shellOpen answers: whether a program could open the file.
    bool shellOpenWorks = true;

    // Texts of the message boxes shown, in order.
    QStringList messages() const;
    // Texts of the boxes open now: the notices not closed, in the order shown, then the message
    // boxes not yet answered, the outer one first.
    QStringList openBoxes() const;

    MsgResult messageBox(const QString &text, const QString &caption, MsgIcon icon, MsgButtons buttons) override;
    MsgResult keyedMessageBox(const QString &key, const QString &text, const QString &caption, MsgIcon icon,
                              MsgButtons buttons) override;
    void showNotice(const QString &key, const QString &text, const QString &caption, MsgIcon icon) override;
    void updateNotice(const QString &key, const QString &text) override;
    void closeNotice(const QString &key) override;
    std::optional<QString> inputBox(const QString &caption, const QString &prompt, const QString &value) override;
    std::optional<QString> openFile(const QString &title, const QString &filter, const QString &directory) override;
    std::optional<QString> saveFile(const QString &title, const QString &filter, const QString &fileName) override;
    std::optional<QString> chooseFolder(const QString &title, const QString &directory) override;
    bool shellOpen(const QString &path) override;
    int execModal(QDialog &dialog) override;

private:
    Dialogs *previous_;
    std::vector<std::pair<QString, QString>> openNotices_; // key, text
    std::vector<std::pair<QString, QString>> openMessages_; // key, text
    std::optional<QString> nextFile(const QString &kind, const QString &text, const QString &caption);
    static std::optional<QString> take(std::deque<QString> &answers);
};
