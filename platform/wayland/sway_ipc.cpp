/*
 * Carries out one i3-ipc exchange per connection: SwayRequest connects to the socket, sends header
 * and payload in one buffer, then reads the reply's header and its body. SendAll and ReceiveAll
 * finish partial transfers in a loop and wait in WaitFor against one shared deadline, so a slow
 * header leaves less time for the body.
 */
#include "platform/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <cerrno>
#include <cstring>

#include "platform/posix_file.h"

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr size_t kHeaderSize = sizeof(kMagic) + 2 * sizeof(uint32_t);
// No tree of a real desktop comes near this; a longer length means the stream is not i3-ipc.
constexpr uint32_t kMaxReply = 64u << 20;

// Waits until the socket is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // poll takes a negative time as endless, so it is turned into 0, a single look. The rest
        // is worked out anew on each round, because a wait broken off by a signal has used part of
        // it.
        const int left = int(deadline.remainingTime());
        const int n = poll(&p, 1, left < 0 ? 0 : left);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool SendAll(int fd, const char* data, size_t size, const QDeadlineTimer& deadline) {
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        // Non-blocking even after poll, so the deadline stays in charge; MSG_NOSIGNAL turns a
        // closed peer into an error instead of a SIGPIPE, which would by default end the program.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, size_t size, const QDeadlineTimer& deadline) {
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, deadline)) return false;
        const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 means the peer closed the connection before size bytes had come.
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool SwayRequest(SwayMessage type, const QByteArray& payload, QByteArray* reply, QString* error,
                 int timeoutMs) {
    const QByteArray path = qgetenv("SWAYSOCK");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero: with a sun_path of 108 bytes, 107 fit and
    // 108 do not.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) {
        if (error)
            *error =
                QStringLiteral("没有 sway 的 IPC 套接字（SWAYSOCK 未设置），无法得知窗口的位置。");
        return false;
    }
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    FileDescriptor socket_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_.IsOpen() ||
        connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error =
                QStringLiteral("无法连接 sway 的 IPC 套接字“%1”（%2）。")
                    .arg(QString::fromLocal8Bit(path), QString::fromStdString(ErrorText(errno)));
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray request(kMagic, sizeof kMagic);
    const uint32_t header[2] = {uint32_t(payload.size()), uint32_t(type)};
    request.append(reinterpret_cast<const char*>(header), sizeof header);
    request.append(payload);
    char head[kHeaderSize];
    if (!SendAll(socket_.Get(), request.constData(), size_t(request.size()), deadline) ||
        !ReceiveAll(socket_.Get(), head, sizeof head, deadline)) {
        if (error) *error = QStringLiteral("sway 在 %1 毫秒内没有回答 IPC 请求。").arg(timeoutMs);
        return false;
    }
    uint32_t length = 0, kind = 0;
    // Copied out because the two numbers sit at offsets 6 and 10, which need not be aligned for a
    // uint32_t.
    memcpy(&length, head + sizeof kMagic, sizeof length);
    memcpy(&kind, head + sizeof kMagic + sizeof length, sizeof kind);
    // Checked before the body is allocated, so a bogus length cannot claim more than 64 MiB. The
    // reply must also repeat the request's type.
    if (memcmp(head, kMagic, sizeof kMagic) != 0 || kind != uint32_t(type) || length > kMaxReply) {
        if (error) *error = QStringLiteral("sway 的 IPC 回答格式不对。");
        return false;
    }
    QByteArray body(qsizetype(length), Qt::Uninitialized);
    if (!ReceiveAll(socket_.Get(), body.data(), length, deadline)) {
        if (error) *error = QStringLiteral("sway 在 %1 毫秒内没有回答完 IPC 请求。").arg(timeoutMs);
        return false;
    }
    *reply = std::move(body);
    return true;
}
