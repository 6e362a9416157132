// Every box and modal interaction of the programs goes through this seam: message boxes, notices
// of a state that passes, the input box, file and folder dialogs and opening a file with its
// associated program. The programs call Dialogs::current(); tests install a ScriptedDialogs that
// answers from a script and keeps a record of what was shown and what is still open.
#pragma once

#include <QPointer>
#include <QString>
#include <map>
#include <optional>

class QDialog;
class QMessageBox;
class QWidget;

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual MsgResult messageBox(const QString &text, const QString &caption, MsgIcon icon,
                                 MsgButtons buttons = MsgButtons::Ok) = 0;
    // A message box whose text the program may replace, with updateNotice under its key, while it
    // waits for its answer: a question that a change of state makes stale.
    virtual MsgResult keyedMessageBox(const QString &key, const QString &text, const QString &caption, MsgIcon icon,
                                      MsgButtons buttons) = 0;
    // A notice of a state that passes (an operation going on): shown without waiting for the
    // user, so the program goes on under it; it stays until the user dismisses it or the program
    // closes it when that state is over. A notice shown under a key still open takes the new
    // text and comes to the front: one box per key.
    virtual void showNotice(const QString &key, const QString &text, const QString &caption, MsgIcon icon) = 0;
    // Puts new text into the notice or keyed message box under the key if it is still open; it
    // stays where it is.
    virtual void updateNotice(const QString &key, const QString &text) = 0;
    // Closes the notice shown under the key, if it is still open.
    virtual void closeNotice(const QString &key) = 0;
    // An input box: the edited value on OK, nothing on cancel.
    virtual std::optional<QString> inputBox(const QString &caption, const QString &prompt,
                                            const QString &value) = 0;
    // filter is in Qt's form, for example "ZIP files (*.zip);;All files (*)".
    virtual std::optional<QString> openFile(const QString &title, const QString &filter,
                                            const QString &directory) = 0;
    virtual std::optional<QString> saveFile(const QString &title, const QString &filter,
                                            const QString &fileName) = 0;
    virtual std::optional<QString> chooseFolder(const QString &title, const QString &directory) = 0;
    // Opens a file with the program the desktop associates with it; false when none could.
    virtual bool shellOpen(const QString &path) = 0;
    // Shows one of the programs' own dialog windows modally; returns its result code.
    virtual int execModal(QDialog &dialog) = 0;

    // The dialogs in use: the real ones unless a test has installed others.
    static Dialogs &current();
    // Installs other dialogs (nullptr: the real ones) and returns those installed before.
    static Dialogs *install(Dialogs *dialogs);
};

// The real dialogs, parented to the active window.
class QtDialogs : public Dialogs {
public:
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
    // The notices open, by key; a box the user closed (or whose window went) is null here.
    std::map<QString, QPointer<QMessageBox>> notices_;
    // The keyed message boxes waiting for their answer.
    std::map<QString, QPointer<QMessageBox>> waiting_;
};
