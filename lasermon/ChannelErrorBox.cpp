/*
 * Each channel error goes to the current Dialogs as an error box with OK.
 */
#include "ChannelErrorBox.h"

#include "Dialogs.h"

void ChannelErrorBox::ChannelError(const QString &text)
{
    Dialogs::current().messageBox(text, QStringLiteral("Application Error"), MsgIcon::Error, MsgButtons::Ok);
}
