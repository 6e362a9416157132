/*
 * Implements the dialogs seam. current() returns the dialogs a test installed, or else a
 * function-local QtDialogs, and every QtDialogs box is parented to the active window. Message
 * boxes run modally through exec. A keyed box is entered in waiting_ only while its exec runs, so
 * updateNotice can change its text. Notices are non-modal boxes held in notices_ through QPointer,
 * so a box the user closed, which Qt then deletes, reads as null instead of dangling.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>
#include <utility>

namespace {

// The dialogs a test installed, or null for the real ones; install only swaps this pointer and
// owns nothing.
Dialogs *installed = nullptr;

QWidget *parentWindow()
{
    return QApplication::activeWindow();
}

QMessageBox::Icon boxIcon(MsgIcon icon)
{
    // Indexed by the MsgIcon value, so this order must follow the enum's order; Error shows as
    // Critical.
    static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                              QMessageBox::Warning, QMessageBox::Critical,
                                              QMessageBox::Question};
    return icons[int(icon)];
}

} // namespace

Dialogs &Dialogs::current()
{
    static QtDialogs real;
    return installed ? *installed : real;
}

Dialogs *Dialogs::install(Dialogs *dialogs)
{
    // The caller gets the previous pointer back, so it can restore it later.
    return std::exchange(installed, dialogs);
}

MsgResult QtDialogs::messageBox(const QString &text, const QString &caption, MsgIcon icon, MsgButtons buttons)
{
    return keyedMessageBox(QString(), text, caption, icon, buttons);
}

MsgResult QtDialogs::keyedMessageBox(const QString &key, const QString &text, const QString &caption, MsgIcon icon,
                                     MsgButtons buttons)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::NoButton, parentWindow());
    switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // An empty key is a plain message box that nothing updates, so it is not entered.
    if (!key.isEmpty())
        waiting_[key] = &box;
    const int pressed = box.exec();
    // The entry goes once exec returns, because box is a local that ends with this call.
    if (!key.isEmpty())
        waiting_.erase(key);
    switch (pressed) {
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Cancel: return MsgResult::Cancel;
    default: return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Cancel;
    }
}

// Not modal: the window under it stays usable (its stop button, for one).
void QtDialogs::showNotice(const QString &key, const QString &text, const QString &caption, MsgIcon icon)
{
    // operator[] makes a null QPointer for a new key, so both a first notice and one whose box is
    // gone take the creation branch.
    QPointer<QMessageBox> &box = notices_[key];
    if (!box) {
        box = new QMessageBox(boxIcon(icon), caption, text, QMessageBox::Ok, parentWindow());
        // The box is deleted when the user or closeNotice closes it, and its QPointer then turns
        // null.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    // A box still open under the key takes the new icon, caption and text; raise and
    // activateWindow bring it to the front.
    box->setIcon(boxIcon(icon));
    box->setWindowTitle(caption);
    box->setText(text);
    box->show();
    box->raise();
    box->activateWindow();
}

void QtDialogs::updateNotice(const QString &key, const QString &text)
{
    // Both maps are searched, so one key reaches a notice and a waiting keyed box alike; a null
    // entry is skipped.
    for (auto *boxes : {&notices_, &waiting_}) {
        const auto open = boxes->find(key);
        if (open != boxes->end() && open->second)
            open->second->setText(text);
    }
}

void QtDialogs::closeNotice(const QString &key)
{
    const auto open = notices_.find(key);
    if (open == notices_.end())
        return;
    // The user may already have closed the box and Qt deleted it; the entry is dropped in either
    // case.
    if (open->second)
        open->second->close();
    notices_.erase(open);
}

std::optional<QString> QtDialogs::inputBox(const QString &caption, const QString &prompt, const QString &value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parentWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    // ok is false on Cancel; an empty text accepted with OK still comes back as an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtDialogs::openFile(const QString &title, const QString &filter, const QString &directory)
{
    const QString path = QFileDialog::getOpenFileName(parentWindow(), title, directory, filter);
    // A cancelled dialog gives an empty path, which becomes nothing here.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::saveFile(const QString &title, const QString &filter, const QString &fileName)
{
    // The callers check for an existing file themselves, with their own texts.
    const QString path = QFileDialog::getSaveFileName(parentWindow(), title, fileName, filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::chooseFolder(const QString &title, const QString &directory)
{
    const QString path = QFileDialog::getExistingDirectory(parentWindow(), title, directory);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool QtDialogs::shellOpen(const QString &path)
{
    // The path is turned into a file URL, so the desktop opens it with the program associated with
    // the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

int QtDialogs::execModal(QDialog &dialog)
{
    return dialog.exec();
}
