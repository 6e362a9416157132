// A recording in a process of its own, for the tests that kill it: records the known stream of
// RecordStream.h through TLogFile in chunks of the live loop's size. Before each call it prints
// "handed <n>" (the bytes handed to the writer before that call), and after each call that
// finished a segment "finished <n>" (the number of segments finished so far). It is killed at a
// chosen point of the recorder through LASERMON_KILL_AT (KillPoint.h); it never stops by itself
// before max bytes, and then waits to be killed without closing the writer. It starts as the
// programs do: the ring is taken and what dead recordings left in the folder is repaired (each
// text told as "told <text>"); a refused start prints "refused <text>" and exits 1, a start that
// goes on prints "ring <id>" (the identity its archives carry). The writer's notices are printed
// as "notice <text>", and after a call that changed them "not-stored <n>", "kept <n>" and
// "dropped <n>" (the writer's counts of bytes not stored, kept beside the ring, and dropped by
// the ring as it wrapped); these are printed at each kill point too (the writer reaches one
// right after it counts bytes of files that went away as not stored), so a kill in a call does
// not hide what the call counted before it.
// Usage: record-child <file name> <buffer size> <segment size> <archives> <max bytes>
#include "KillPoint.h"
#include "LogFile.h"
#include "RecordingStart.h"
#include "RecordStream.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kChunk = 10000; // the live loop's chunk

void Say(const char *format, long long value)
{
    std::printf(format, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: record-child <file name> <buffer size> <segment size> <archives> <max bytes>\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    recordingstart::Check start = recordingstart::Prepare(name, int32_t(std::atol(argv[4])));
    for (const QString &text : start.repaired)
        std::printf("told %s\n", text.toUtf8().constData());
    if (!start.refusal.isEmpty()) {
        std::printf("refused %s\n", start.refusal.toUtf8().constData());
        return 1;
    }
    std::printf("ring %s\n", start.ring->ring().id().constData());
    TLogFile writer(name, uint32_t(std::atol(argv[2])), int32_t(std::atol(argv[3])), int32_t(std::atol(argv[4])),
                    std::move(start.ring));
    writer.SetNoticeSink([](const QString &text) {
        std::printf("notice %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    const int64_t maxBytes = std::atoll(argv[5]);
    Say("ready %lld\n", 0);
    int64_t shown[3] = {0, 0, 0};
    const auto report = [&] {
        const int64_t now[3] = {writer.NotStoredBytes(), writer.KeptBytes(), writer.DroppedBytes()};
        const char *formats[3] = {"not-stored %lld\n", "kept %lld\n", "dropped %lld\n"};
        for (int i = 0; i < 3; ++i) {
            if (now[i] != shown[i])
                Say(formats[i], shown[i] = now[i]);
        }
    };
    killpoint::SetHook([&](const char *) { report(); });
    int finished = 0;
    int segment = writer.SegIndex;
    int archive = writer.ZipIndex;
    for (int64_t written = 0; written < maxBytes; written += kChunk) {
        const QByteArray chunk = RecordStream(written, kChunk);
        Say("handed %lld\n", written);
        writer.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), kChunk);
        report();
        if (writer.SegIndex != segment || writer.ZipIndex != archive) {
            segment = writer.SegIndex;
            archive = writer.ZipIndex;
            Say("finished %lld\n", ++finished);
        }
    }
    for (;;)
        pause();
}
