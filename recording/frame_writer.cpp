#include "recording/frame_writer.h"

#include <exception>
#include <system_error>
#include <utility>

namespace recording {

FrameWriter::FrameWriter(Write write) : write_(std::move(write)) {
    try {
        thread_ = std::thread(&FrameWriter::Run, this);
    } catch (const std::system_error&) {
        // Without the thread each frame is written in the tick that grabbed it, as it always
        // could be: slower, never lost.
    }
}

FrameWriter::~FrameWriter() {
    std::string ignored;
    Finish(&ignored);
}

void FrameWriter::WaitFree(int slot) {
    std::unique_lock lock(lock_);
    written_.wait(lock, [&] { return !busy_[slot]; });
}

bool FrameWriter::Submit(int slot, int32_t position, std::string* error) {
    {
        std::unique_lock lock(lock_);
        written_.wait(lock, [&] { return !busy_[slot]; });
        if (failed_) {
            *error = error_;
            return false;
        }
        if (thread_.joinable() && !stopping_) {
            busy_[slot] = true;
            jobs_[(first_ + count_) % kSlots] = Job{slot, position};
            ++count_;
            lock.unlock();
            wake_.notify_one();
            return true;
        }
    }
    WriteJob(Job{slot, position});
    std::lock_guard lock(lock_);
    if (!failed_) return true;
    *error = error_;
    return false;
}

bool FrameWriter::Finish(std::string* error) {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(lock_);
    if (!failed_) return true;
    *error = error_;
    return false;
}

void FrameWriter::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [&] { return count_ > 0 || stopping_; });
            // What was handed over before the stop is written: the user saw it recorded.
            if (count_ == 0) return;
            job = jobs_[first_];
        }
        WriteJob(job);
        {
            std::lock_guard lock(lock_);
            first_ = (first_ + 1) % kSlots;
            --count_;
            busy_[job.slot] = false;
        }
        written_.notify_all();
    }
}

void FrameWriter::WriteJob(const Job& job) {
    {
        // After a failure the file takes no more frames: those after it would leave a gap that
        // the failed one should have filled, and the writer has reported why it stopped.
        std::lock_guard lock(lock_);
        if (failed_) return;
    }
    std::string reason;
    bool written = false;
    try {
        written = write_(job.slot, job.position, &reason);
    } catch (const std::exception& failure) {
        reason = failure.what();
    }
    if (written) return;
    std::lock_guard lock(lock_);
    failed_ = true;
    error_ = reason.empty() ? std::string("录像帧写入失败") : reason;
}

}  // namespace recording
