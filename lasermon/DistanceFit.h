// Fitting the graph's distance scale to the data: the scale (pixels per cm) at which the far
// end of a run of nodes reaches a fixed share of the plot height, so the road and what passes
// over it fill the plot with a margin above. The far end is a high percentile of the measured
// distances, so a single stray echo does not squash the trace; records without a distance of
// their own (event records, kinds above the drawable range) and lost echoes (0) do not count.
#pragma once

#include "NodeStore.h"

namespace distancefit {

// Share of the plot height that the far end of the data reaches after a fit.
constexpr double kFillShare = 0.85;
// Share of the measured distances that lie at or below the far end.
constexpr double kFarPercentile = 0.995;

// The far end of the measured distances among count nodes from first, 0 when none has a distance.
int FarDistance(const NodeStore &nodes, int first, int count);
// The scale that puts FarDistance at kFillShare of plotHeight, within [minScale, maxScale];
// 0 when no node has a distance (the caller keeps its scale).
float FitScale(const NodeStore &nodes, int first, int count, int plotHeight, float minScale, float maxScale);

} // namespace distancefit
