#include "platform/x11/shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <QGuiApplication>
#include <cstdlib>

#include "platform/x11/xcb.h"

bool ShmSegment::Available() {
    // Off X11 (Qt on Wayland) there is no server to share with, and the bitmaps use plain memory.
    static const bool available = [] {
        if (!HasXConnection()) return false;
        auto reply = XcbGet(xcb_shm_query_version_reply, xcb_shm_query_version(XConnection()));
        return reply != nullptr;
    }();
    return available;
}

bool ShmSegment::Reserve(size_t bytes, size_t step) {
    if (addr_ && size_ >= bytes) return true;
    Release();
    if (bytes == 0) return false;
    const size_t size = (bytes + step - 1) / step * step;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_connection_t* c = XConnection();
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, id, 0));
    // Marked for removal as soon as the server holds it, so that not even a crash can leave it
    // behind in the system.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(addr);
        return false;
    }
    addr_ = static_cast<unsigned char*>(addr);
    size_ = size;
    seg_ = seg;
    return true;
}

void ShmSegment::Release() {
    if (!addr_) return;
    // Without Qt's connection the server has already let go of it.
    if (qGuiApp) xcb_shm_detach(XConnection(), seg_);
    shmdt(addr_);
    addr_ = nullptr;
    size_ = 0;
}
