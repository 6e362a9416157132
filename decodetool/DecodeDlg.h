// The packet decode tool: explains, bit by bit, how one 3- or 4-byte packet decodes.
#pragma once

#include <QDialog>

class TfrmDecode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDecode(QWidget *parent = nullptr);
};
