// A recording writes hundreds of megabytes a second that nobody reads back soon: once they are on
// the disk, they leave the page cache instead of pushing the user's other files out of it, while
// the file stays whole and plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/posix_file.h"
#include "recording/avi_writer.h"
#include "tests/recording/avi_test_support.h"

namespace {

// The share of the pages of [from, to) of the file that are in the page cache.
double ResidentShare(const std::string& path, uint64_t from, uint64_t to) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    from = from / page * page;
    const size_t length = static_cast<size_t>(to - from);
    void* mapped =
        ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.Get(), static_cast<off_t>(from));
    if (mapped == MAP_FAILED) return -1;
    std::vector<unsigned char> resident((length + page - 1) / page);
    const int status = ::mincore(mapped, length, resident.data());
    ::munmap(mapped, length);
    if (status != 0) return -1;
    size_t in = 0;
    for (unsigned char flags : resident) in += flags & 1;
    return double(in) / resident.size();
}

TEST(AviPageCache, FramesOnTheDiskLeaveTheCacheAndTheFileStaysWhole) {
    TempDir dir;
    struct statfs fs {};
    ASSERT_EQ(::statfs(dir.Path().c_str(), &fs), 0);
    // In a tmpfs the page cache is the file itself, and nothing can leave it.
    if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the scratch folder is in a tmpfs";

    const std::string path = dir.Path() + "/cache.avi";
    // 256 KiB frames, 10 a second on the writer's clock: a refresh, which asks for what came
    // before it to go to the disk, every 5 frames.
    const TestFormat format{256, 256, 32};
    std::unique_ptr<avi::AviWriter> writer;
    ASSERT_TRUE(avi::AviWriter::Open(path, &writer).Ok());
    auto now = std::chrono::steady_clock::now();
    writer->SetClock([&] { return now; });
    ASSERT_TRUE(writer->CreateStream(VideoInfo(format, 10), avi::kDefaultSegmentLimit).Ok());
    const std::vector<uint8_t> block = format.Block();
    ASSERT_TRUE(writer->SetFormat(0, block.data(), static_cast<int32_t>(block.size())).Ok());

    // The recording goes on until the first 16 frames have left the cache, as they do a few
    // refreshes after they reached the disk; the disk sets the pace.
    const uint64_t from = 64 * 1024, to = 16 * static_cast<uint64_t>(format.FrameBytes());
    constexpr int kMostFrames = 1000;
    int frames = 0;
    double share = 1;
    while (frames < kMostFrames) {
        const std::vector<uint8_t> frame = format.Frame(frames);
        ASSERT_TRUE(
            writer->WriteFrame(frames, frame.data(), static_cast<int32_t>(frame.size())).Ok());
        ++frames;
        now += std::chrono::milliseconds(100);
        if (frames < 32) continue;
        share = ResidentShare(path, from, to);
        if (share <= 0.1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(share, 0.1) << "of the first frames were still in the page cache after " << frames
                          << " frames";

    ASSERT_TRUE(writer->Finish().Ok());
    const auto probe = ProbeVideo(path);
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(frames));
    // The frames come back from the disk as they were written.
    const std::vector<uint8_t> file = FileBytes(path);
    const std::vector<Chunk> top = ParseRiff(file);
    const Chunk* movi = top.at(0).Find("movi");
    ASSERT_TRUE(movi);
    const std::vector<const Chunk*> chunks = movi->All("00db");
    ASSERT_EQ(chunks.size(), static_cast<size_t>(frames));
    for (int i : {0, 1, 15, frames - 1}) {
        const std::vector<uint8_t> expected = format.Frame(i);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               file.begin() + static_cast<long>(chunks[i]->DataOffset())))
            << "frame " << i;
    }
}

}  // namespace
