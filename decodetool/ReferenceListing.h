// The reference listing the packet decode tool shows: the check and decode routines of both
// packet forms in C, as text for the reader (the tool does not run it).
#pragma once

#include <QString>

namespace packetexplain {

// 86 lines with CR LF line ends and tab indentation, no line end after the last line.
QString referenceListing();

} // namespace packetexplain
