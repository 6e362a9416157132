// Fitting the graph's time zoom to a span of time: the zoom level (a shift, 2^z nodes per pixel
// column, or 2^-z columns per node) at which one plot width spans the given number of seconds
// most nearly, on a logarithmic scale, within the zoom levels the window offers. And the node
// rate a serial line carries when the scanner fills it with 3-byte packets.
#pragma once

namespace timefit {

// The time zoom levels the window offers: 64 pixels a node (most magnified) to 1024 nodes a pixel.
constexpr int kMostMagnified = -6;
constexpr int kLeastMagnified = 10;

// The time one screen spans after a fit, in seconds: long enough for a passing vehicle (1 to 2 s)
// to show together with the road on both sides of it.
constexpr double kFitSeconds = 10.0;

// The zoom level in [mostMagnified, leastMagnified] at which plotWidth columns hold the nodes of
// `seconds` at nodesPerSecond most nearly; fallback when the rate or the width is not above 0.
int ZoomFor(double nodesPerSecond, int plotWidth, double seconds, int mostMagnified, int leastMagnified, int fallback);

// Nodes per second of a line at baud when it carries nothing but 3-byte packets (10 bits a byte).
double LineNodeRate(int baud);

} // namespace timefit
