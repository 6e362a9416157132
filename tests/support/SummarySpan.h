// Whether a node store's block summary spans a run of its words as a pass over those words does.
#pragma once

#include "NodeStore.h"
#include "NodeSummary.h"

#include <gtest/gtest.h>

// Success when the summary's span of words first..first+n equals NodeSummary::Scan of them, field
// for field; otherwise the fields that differ.
inline testing::AssertionResult SpansAsAPass(const NodeStore &store, int first, int n)
{
    const NodeSummary::Span summed = store.summary().SpanOf(store.words(), first, n);
    const NodeSummary::Span read = NodeSummary::Scan(store.words() + first, n);
    testing::AssertionResult result = testing::AssertionSuccess();
    const auto differs = [&](const char *field, auto a, auto b) {
        if (a != b) {
            if (result)
                result = testing::AssertionFailure();
            result << field << " summed " << a << ", read " << b << "; ";
        }
    };
    differs("nearestLess", summed.nearestLess, read.nearestLess);
    differs("farthest", summed.farthest, read.farthest);
    differs("lostEcho", summed.lostEcho, read.lostEcho);
    differs("whole", summed.whole, read.whole);
    return result;
}
