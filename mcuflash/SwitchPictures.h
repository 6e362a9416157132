// The 32 x 32 pictures beside the open/close button: a grey power lamp for the closed port and
// a lit green one for the open port, drawn here rather than taken from elsewhere.
#pragma once

#include <QPixmap>

QPixmap SwitchPicture(bool portOpen);
