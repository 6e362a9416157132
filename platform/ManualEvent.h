// A manual-reset event: once set it stays set until reset, however many waiters look at it.
// It is an eventfd, so a thread can wait for it in poll() together with a device; a flag kept
// in step with it under a lock lets isSet() answer without a system call.
#pragma once

#include <atomic>
#include <mutex>

class ManualEvent {
public:
    ManualEvent(); // not set; isValid() is false if the system has no eventfd to give
    ~ManualEvent();

    ManualEvent(const ManualEvent &) = delete;
    ManualEvent &operator=(const ManualEvent &) = delete;

    bool isValid() const { return fd_ >= 0; }
    void set();
    void reset();
    bool isSet() const;
    // Readable (POLLIN) while the event is set.
    int fd() const { return fd_; }

private:
    int fd_;
    std::mutex lock_;
    std::atomic<bool> set_{false};
};
