// What both simulators need of their line: a pseudo terminal in raw mode, and its registration
// as a COM port in a program's settings file, removed again when the simulator stops.
#pragma once

#include <QString>
#include <csignal>

namespace simline {

// Set by SIGINT, SIGTERM or SIGHUP once installStopHandlers() has run.
extern volatile std::sig_atomic_t stopRequested;
void installStopHandlers();

// Prints the ready line "<program>: COMn = <device>" that scripts and tests wait for. Without a
// settings file, first tells on stderr which line to add where (settingsHint names the file).
void announce(const char *program, const char *settingsHint, bool registered, int com, const QString &device);

} // namespace simline

// The pseudo terminal. The simulator keeps the device side open too, so the terminal and its
// line settings stay while the program under test closes and opens it.
class SimTerminal {
public:
    SimTerminal() = default;
    ~SimTerminal();
    SimTerminal(const SimTerminal &) = delete;
    SimTerminal &operator=(const SimTerminal &) = delete;

    bool open(); // the master side is non-blocking
    int master() const { return master_; }
    const QString &path() const { return path_; }

    // Waits, at most timeoutMs and while keepWaiting() holds, until the reader has taken every
    // byte the terminal still holds: closing it at once would throw away the end of a stream.
    template <typename KeepWaiting>
    void waitUntilRead(int timeoutMs, KeepWaiting keepWaiting) const
    {
        for (int waited = 0; waited < timeoutMs && keepWaiting() && held() > 0; waited += 10)
            pause10ms();
    }

    // Bytes written but not yet read, those still on their way to the read queue included (up to
    // the queue's size: a full queue stays at its size while the buffers behind it take more);
    // 0 on error.
    int held() const;

private:
    static void pause10ms();

    int master_ = -1;
    int device_ = -1;
    QString path_;
};

// The registration of a device as COMn in a settings file's "Ports" section. The file is read
// afresh for each change, so what the program under test wrote in between is kept.
class PortRegistration {
public:
    // program names the simulator in its messages.
    PortRegistration(QString program, QString settings, int com);
    ~PortRegistration();
    PortRegistration(const PortRegistration &) = delete;
    PortRegistration &operator=(const PortRegistration &) = delete;

    bool add(const QString &device);

private:
    QString program_;
    QString settings_;
    int com_;
    bool registered_ = false;
};
