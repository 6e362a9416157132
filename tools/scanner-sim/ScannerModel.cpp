/*
 * Joins the command interpreter and the stream generator under one caller-given clock. receive
 * queues replies and sets when they go out and when streaming resumes; produce hands out a due
 * reply or else fills from the stream; holdEnds tells the caller when to come back.
 */
#include "ScannerModel.h"

#include <algorithm>

namespace scannersim {

ScannerModel::ScannerModel(uint64_t seed, int packetsPerSecond, int64_t replyPauseNs, ScannerSettings initial,
                           bool answers)
    : stream_(seed, packetsPerSecond), commands_(initial), replyPauseNs_(replyPauseNs), answers_(answers)
{
}

void ScannerModel::receive(std::string_view bytes, int64_t now)
{
    const std::string reply = commands_.receive(bytes);
    if (reply.empty() || !answers_)
        return;
    // Only the first reply of a batch sets the send time, and later ones join it unsent, but each
    // arrival pushes the resume time further out.
    if (reply_.empty())
        replyAt_ = now + replyPauseNs_ / 2;
    reply_ += reply;
    resumeAt_ = std::max(resumeAt_, now + replyPauseNs_);
}

void ScannerModel::produce(std::string &out, size_t wanted, int64_t now)
{
    if (!reply_.empty() && now >= replyAt_) {
        out += reply_;
        replyBytes_ += static_cast<int64_t>(reply_.size());
        reply_.clear();
    }
    if (!reply_.empty() || now < resumeAt_)
        return;
    const ScannerSettings &s = commands_.settings();
    while (out.size() < wanted)
        stream_.next(out, s.nearest, s.farthest);
}

int64_t ScannerModel::holdEnds(int64_t now) const
{
    if (!reply_.empty())
        return replyAt_;
    return now < resumeAt_ ? resumeAt_ : -1;
}

} // namespace scannersim
