// A test hook for the crash tests of the recorder: named points in the recording code where a
// process kills itself on request, so a test can stop a recording at an exact moment instead of
// racing a poll against a short-lived state. The environment variable LASERMON_KILL_AT holds
// "<point>" or "<point>:<n>"; the process raises SIGKILL the n-th time (default: first) it
// reaches that point. Without the variable a point costs one comparison. A test in the same
// process can instead have a function called at every point (SetHook), to change the world
// there: remove a folder while an add runs, say.
#pragma once

#include <functional>

namespace killpoint {

// The points, in the order one archive add passes them.
inline constexpr const char *SegmentWritten = "segment-written"; // bytes written into a segment file
inline constexpr const char *JournalWritten = "journal-written"; // journal on disk, archive untouched
inline constexpr const char *Compressing = "compressing";        // part of the new entry written
inline constexpr const char *Appended = "appended";              // archive complete, journal present
inline constexpr const char *JournalRemoved = "journal-removed"; // journal gone, segment file present
// Bytes just counted as not stored because files of the ring went away.
inline constexpr const char *NotStoredCounted = "not-stored-counted";
// At a roll-over, the ring's oldest archive counted as dropped and about to be removed.
inline constexpr const char *ArchiveDropped = "archive-dropped";

void Reach(const char *point);
// Calls hook with the point's name at every point reached from now on; an empty one ends that.
void SetHook(std::function<void(const char *point)> hook);

} // namespace killpoint
