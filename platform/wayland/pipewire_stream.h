// The video of one PipeWire node, received on PipeWire's own thread, of which the latest frame
// is kept ready to be copied. A screen's stream sends a frame only when the screen changes, so
// the latest one stays valid until the next arrives.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_registry;
struct spa_pod;

class PipeWireStream {
  public:
    PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;
    ~PipeWireStream();

    // Connects to the PipeWire instance behind `remoteFd` (a copy is taken; the caller keeps its
    // own) and asks node `node` for raw video in memory. False with the reason in Chinese when
    // PipeWire cannot be reached or the stream cannot be set up.
    bool Connect(int remoteFd, uint32_t node, QString* error);
    // Waits up to timeoutMs for the first frame; false when none came or the stream ended first.
    bool WaitForFirstFrame(int timeoutMs);
    // Stops receiving and lets go of PipeWire; idempotent.
    void Disconnect();

    // As ScreenCast::CopyLatest, with the frame's top-left corner at `origin`.
    bool CopyLatest(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                    int originX, int originY);
    // The size of the frames, once one has arrived.
    QSize FrameSize();
    // How many frames have arrived.
    uint64_t FrameCount();
    // Empty while the stream runs; why it stopped, in Chinese, once it has stopped by itself.
    QString Ended();

  private:
    struct Listeners;

    // On PipeWire's thread.
    void OnStateChanged(int state, const char* error);
    void OnParamChanged(uint32_t id, const spa_pod* param);
    void OnProcess();
    void OnCoreError(uint32_t id, int res, const char* message);
    void OnGlobalRemoved(uint32_t id);
    void EndWith(const QString& reason);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Listeners> listeners_;
    uint32_t node_ = 0;

    // The negotiated layout, set on PipeWire's thread before any frame of it is processed.
    uint32_t format_ = 0;
    int width_ = 0;
    int height_ = 0;
    // PipeWire's thread fills `back_` without holding the lock, then swaps it with `front_` under
    // the lock, so a copy never waits for a whole conversion and no frame is torn.
    std::vector<uint32_t> back_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> front_;
    int frontWidth_ = 0;
    int frontHeight_ = 0;
    uint64_t frames_ = 0;
    QString ended_;
};
