// The recording thread behind its bounded queue: while the thread is held (here inside a notice
// it gives, the one place a test can hold it without a timing race), handed chunks wait in the
// queue; a chunk that does not fit is counted as lost and told once, never dropped silently;
// finishing reports progress while it waits and stores every queued byte.
#include "RecordingWriter.h"
#include "TempDir.h"
#include "UnzipTool.h"

#include <QFile>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

QByteArray Chunk(int seed)
{
    QByteArray bytes(20, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(seed * 37 + i);
    return bytes;
}

bool Hand(RecordingWriter &writer, const QByteArray &chunk)
{
    return writer.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), int(chunk.size()));
}

// Holds the recording thread in the first notice it gives until released.
class Gate {
public:
    void enter()
    {
        std::call_once(entered_, [this] {
            arrived_.set_value();
            release_.get_future().wait();
        });
    }
    bool waitArrived() { return arrived_.get_future().wait_for(30s) == std::future_status::ready; }
    void release()
    {
        std::call_once(released_, [this] { release_.set_value(); });
    }

private:
    std::once_flag entered_, released_;
    std::promise<void> arrived_, release_;
};

} // namespace

TEST(RecordingWriter, FullQueueIsCountedAndToldOnceAndFinishingStoresEveryQueuedByte)
{
    TempDir dir;
    const QByteArray user = "a file of the user's";
    dir.write("rec.000", user); // the first flush meets it and tells, on the recording thread
    const auto testThread = std::this_thread::get_id();
    Gate gate;
    std::mutex noticesLock;
    QStringList notices;
    RecordingWriter writer(dir.file("rec"), 16, 1 << 20, 20, 100, [&](const QString &text) {
        {
            std::lock_guard<std::mutex> guard(noticesLock);
            notices << text;
        }
        if (std::this_thread::get_id() != testThread)
            gate.enter();
    });
    ASSERT_TRUE(Hand(writer, Chunk(0)));
    ASSERT_TRUE(gate.waitArrived());

    // The chunk being written counts until it is stored: room for four more.
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(Hand(writer, Chunk(i))) << "room for 100 bytes: chunk " << i;
    EXPECT_EQ(writer.QueuedBytes(), 100);
    EXPECT_FALSE(Hand(writer, Chunk(5)));
    EXPECT_FALSE(Hand(writer, Chunk(6)));
    EXPECT_EQ(writer.LostBytes(), 40);

    int64_t reported = -1;
    writer.Finish([&](int64_t queued) {
        if (reported < 0)
            reported = queued;
        gate.release();
    });
    EXPECT_EQ(reported, 100) << "finishing shows what is still queued";
    EXPECT_FALSE(Hand(writer, Chunk(7))) << "a finished recording takes nothing";
    EXPECT_EQ(writer.StoredBytes(), 100);
    EXPECT_EQ(writer.NotStoredBytes(), 40) << "the bytes that found the queue full";

    QByteArray expected;
    for (int i = 0; i <= 4; ++i)
        expected += Chunk(i);
    EXPECT_EQ(unziptool::Entry(dir.file("rec.Zip"), "rec.000"), expected);
    QFile file(dir.file("rec.000"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), user);
    ASSERT_EQ(notices.size(), 2) << notices.join('\n').toStdString();
    EXPECT_EQ(notices.filter(QStringLiteral("队列已满")).size(), 1) << notices.join('\n').toStdString();
}
