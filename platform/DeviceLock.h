// The exclusive hold on a device without using it: the device is opened (never as the
// controlling terminal, its line settings untouched) and its advisory lock taken, the lock every
// program of ours (and any other that asks for it, root's included) respects. The hold lasts
// until it is let go or the process ends.
#pragma once

#include <QString>

namespace devicelock {

// How a take ended.
enum class Taken { Yes, NotOpened, HeldElsewhere };

// Takes the hold on the device at path; handle receives the open handle when it is Yes. When it
// is not, errno says why (EBUSY for a hold elsewhere).
Taken Take(const QString &path, int *handle);
void Release(int handle);

} // namespace devicelock
