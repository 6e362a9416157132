// The pop-up menu's "距离解析工具": the packet decode tool as a modal window of its own.
#include "KVXDlg.h"

#include "DecodeDlg.h"
#include "Dialogs.h"

void TfrmKVX::mniDecodeClick()
{
    TfrmDecode dialog(this);
    Dialogs::current().execModal(dialog);
}
