// The recorder's frame writer: frames are written in the order they were handed over, a picture is
// never filled again while it is still being written, a failure stops the writes and is told to
// the next call, and the stop writes what was handed over. Frames cost no allocation on either
// thread.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "recording/frame_writer.h"
#include "tests/recording/allocation_count.h"

namespace {

using recording::FrameWriter;

constexpr int kFrames = 300;

TEST(FrameWriter, WritesEachPictureAsHandedOverInOrderWithoutAllocating) {
    // Each slot's "picture" is the position it was filled for; a slot filled again before it was
    // written would show the writer a later position.
    std::array<std::atomic<int32_t>, FrameWriter::kSlots> pictures{};
    std::vector<int32_t> written;
    written.reserve(kFrames);
    int64_t writerAllocations = 0, writerStart = 0;
    FrameWriter writer([&](int slot, int32_t position, std::string* error) {
        const int64_t now = ThreadAllocations();
        if (written.empty()) writerStart = now;
        writerAllocations = now - writerStart;
        if (pictures[slot].load() != position) {
            *error = "slot " + std::to_string(slot) + " was filled again before it was written";
            return false;
        }
        written.push_back(position);
        // Now and then slower than the caller, so that the caller finds its slot still in use.
        if (position % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });

    std::string error;
    int64_t callerBefore = 0;
    for (int32_t position = 0; position < kFrames; ++position) {
        const int slot = position % FrameWriter::kSlots;
        writer.WaitFree(slot);
        pictures[slot] = position;
        ASSERT_TRUE(writer.Submit(slot, position, &error)) << error;
        if (position == 0) callerBefore = ThreadAllocations();
    }
    EXPECT_EQ(ThreadAllocations(), callerBefore);
    ASSERT_TRUE(writer.Finish(&error)) << error;
    EXPECT_EQ(writerAllocations, 0);
    ASSERT_EQ(written.size(), size_t{kFrames});
    for (int32_t position = 0; position < kFrames; ++position)
        ASSERT_EQ(written[position], position);
}

TEST(FrameWriter, AFailureStopsTheWritesAndIsToldByTheNextCalls) {
    std::vector<int32_t> written;
    FrameWriter writer([&](int, int32_t position, std::string* error) {
        if (position == 5) {
            *error = "磁盘已满";
            return false;
        }
        written.push_back(position);
        return true;
    });
    std::string error;
    int32_t refused = -1;
    for (int32_t position = 0; position < 40 && refused < 0; ++position) {
        const int slot = position % FrameWriter::kSlots;
        writer.WaitFree(slot);
        if (!writer.Submit(slot, position, &error)) refused = position;
        // The failure is found as soon as the writer has had its turn.
        if (position >= 5) writer.WaitFree((position + 1) % FrameWriter::kSlots);
    }
    EXPECT_GT(refused, 5);
    EXPECT_EQ(error, "磁盘已满");
    std::string finished;
    EXPECT_FALSE(writer.Finish(&finished));
    EXPECT_EQ(finished, "磁盘已满");
    EXPECT_EQ(written, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(FrameWriter, TheStopWritesWhatWasHandedOver) {
    std::vector<int32_t> written;
    FrameWriter writer([&](int, int32_t position, std::string*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        written.push_back(position);
        return true;
    });
    std::string error;
    ASSERT_TRUE(writer.Submit(0, 10, &error));
    ASSERT_TRUE(writer.Submit(1, 11, &error));
    EXPECT_TRUE(writer.Finish(&error)) << error;
    EXPECT_EQ(written, (std::vector<int32_t>{10, 11}));
}

}  // namespace
