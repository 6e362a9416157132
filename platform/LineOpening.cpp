/*
 * Runs LinePort's open on a detached thread and hands the result over through a State shared by
 * pointer with that thread, so either side may end first. Every field is read and written under
 * State's lock. The caller polls finished(), then calls take() and error().
 */
#include "LineOpening.h"

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

struct LineOpening::State {
    std::mutex lock;
    bool finished = false;
    std::unique_ptr<LinePort> line; // the open line until taken
    int error = 0;
};

LineOpening::LineOpening(const std::string &address) : state_(std::make_shared<State>())
{
    try {
        std::thread([state = state_, address] {
            std::unique_ptr<LinePort> line = LinePort::ForAddress(address);
            const bool opened = line->open(address);
            const int error = opened ? 0 : errno;
            std::lock_guard<std::mutex> guard(state->lock);
            state->line = opened ? std::move(line) : nullptr;
            state->error = error;
            state->finished = true;
        }).detach();
    } catch (const std::system_error &e) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->error = e.code().value();
        state_->finished = true;
    }
}

LineOpening::~LineOpening() = default;

bool LineOpening::finished() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->finished;
}

std::unique_ptr<LinePort> LineOpening::take()
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return std::move(state_->line);
}

int LineOpening::error() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->error;
}
