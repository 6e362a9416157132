#include "DecodeDlg.h"

TfrmDecode::TfrmDecode(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("距离解析工具"));
    resize(640, 480);
}
