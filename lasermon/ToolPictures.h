// The pictures of the tool bar, by their index in the tool bar's image list. Every picture is
// drawn here; none is taken from elsewhere.
#pragma once

#include <QIcon>

namespace toolpictures {

enum Index {
    PortClosed = 0,   // connect: a plug apart from its socket
    PortOpen = 5,     // disconnect: plug in its socket
    SetPage = 7,      // enter the settings page: a gear
    Save = 8,         // start recording: a disk
    Start = 18,       // resume the display: a play triangle
    Pause = 24,       // pause the display: two bars
    Recording = 31,   // recording runs: a red dot
    GraphPage = 33,   // back to the graph page: a small chart
    OpenFile = 40,    // open a history file: a folder
    ResetBase = 41,   // clear received data: an eraser cross
    TimeZoomIn = 42,  // wider time: arrows apart
    TimeZoomOut = 43, // narrower time: arrows together
    DistZoomIn = 44,  // taller distance: magnifier with plus
    DistZoomOut = 45, // shorter distance: magnifier with minus
};

QIcon picture(int index);

} // namespace toolpictures
