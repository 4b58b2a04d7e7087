// Writes a recording's frames from a thread of its own. The tick that grabs a frame hands it over
// and returns, so the next grab never waits for the conversion, compression and write of the one
// before, and the two run on two cores at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace recording {

class FrameWriter {
  public:
    // The pictures a frame is grabbed into, used in turn: one is filled while the other is
    // written.
    static constexpr int kSlots = 2;

    // Writes the picture of `slot` as the frame at `position`; false, with the reason in *error,
    // when it could not. Called on the writer's thread, one frame at a time, in order.
    using Write = std::function<bool(int slot, int32_t position, std::string* error)>;

    explicit FrameWriter(Write write);
    // Writes what was handed over, as Finish does.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Waits until the thread has written the picture of `slot`, so that it can be filled again.
    void WaitFree(int slot);
    // Hands the filled picture of `slot` over, to be written as the frame at `position`. False,
    // with the reason in *error, once a frame before it could not be written; from then on
    // nothing more is written and the picture is not kept.
    bool Submit(int slot, int32_t position, std::string* error);
    // Writes what was handed over and ends the thread. False, with the reason of the first
    // frame that could not be written, when one could not.
    bool Finish(std::string* error);

  private:
    struct Job {
        int slot = 0;
        int32_t position = 0;
    };

    void Run();
    // Writes the job on the calling thread; records the first failure.
    void WriteJob(const Job& job);

    Write write_;
    std::mutex lock_;
    std::condition_variable wake_, written_;
    // Jobs in the order they came, at most one per slot.
    Job jobs_[kSlots];
    int first_ = 0, count_ = 0;
    bool busy_[kSlots] = {};
    bool stopping_ = false;
    bool failed_ = false;
    std::string error_;
    std::thread thread_;  // last, so that it starts with everything above ready
};

}  // namespace recording
