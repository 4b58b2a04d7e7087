#include "platform/wayland/screenshot_portal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include "platform/wayland/portal_request.h"

namespace {

const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");

QString MissingPortalText() {
    return QStringLiteral(
        "这个桌面没有可用的截屏门户：请安装 xdg-desktop-portal 和本桌面的门户后端"
        "（sway 等 wlroots 桌面为 xdg-desktop-portal-wlr，GNOME 为 xdg-desktop-portal-gnome，"
        "KDE 为 xdg-desktop-portal-kde）。");
}

// The reason, in the user's words, that a request brought no picture.
QString FailureText(const PortalResult& result, int timeoutMs) {
    switch (result.code) {
        case PortalResult::Cancelled:
            return QStringLiteral("截屏被用户取消了。");
        case PortalResult::Other:
            return QStringLiteral("桌面拒绝了截屏请求，或截屏没有成功。");
        case PortalResult::TimedOut:
            return QStringLiteral("桌面门户在 %1 秒内没有回应截屏请求。")
                .arg((timeoutMs + 999) / 1000);
        default:
            break;
    }
    if (result.errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return QStringLiteral("桌面门户在 %1 秒内没有回应截屏请求。").arg((timeoutMs + 999) / 1000);
    // Whatever the error says, a session without the interface needs a package, not a retry.
    if (!PortalHas(kScreenshot)) return MissingPortalText();
    return QStringLiteral("桌面门户拒绝了截屏请求（%1）。").arg(result.error);
}

// A folder that holds temporary files only: not the root, and not the home folder or one above
// it (a TMPDIR pointing there would make the user's own files look temporary).
bool IsTemporaryRoot(const QString& root) {
    if (root.isEmpty() || root == QLatin1String("/")) return false;
    const QString home = QDir::homePath();
    return !(home == root || home.startsWith(root + u'/'));
}

}  // namespace

bool IsPortalTemporaryFile(const QString& path) {
    // lstat, not stat: a link is never the portal's file, and what it points to is not ours to
    // remove.
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    // The folder is resolved (a linked folder could lead anywhere); the file itself is not.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return false;
    for (const QString& name : {QStringLiteral("/tmp"), qEnvironmentVariable("TMPDIR"),
                                qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (name.isEmpty()) continue;
        const QString root = QFileInfo(name).canonicalFilePath();
        if (!IsTemporaryRoot(root)) continue;
        if (folder == root || folder.startsWith(root + u'/')) return true;
    }
    return false;
}

bool TakePortalScreenshot(bool interactive, QImage* image, QString* error, int timeoutMs) {
    const PortalResult result =
        CallPortal(kScreenshot, QStringLiteral("Screenshot"), {QString()},
                   {{QStringLiteral("interactive"), interactive}}, timeoutMs);
    if (result.code != PortalResult::Ok) {
        if (error) *error = FailureText(result, timeoutMs);
        return false;
    }
    const QString uri = result.results.value(QStringLiteral("uri")).toString();
    const QUrl url(uri);
    if (!url.isLocalFile()) {
        if (error) *error = QStringLiteral("桌面门户给出的截图位置“%1”不是本机上的文件。").arg(uri);
        return false;
    }
    const QString path = url.toLocalFile();
    QImageReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull()) {
        // The file stays: it is evidence of what the portal wrote, and it may not be ours.
        if (error)
            *error = QStringLiteral("无法读取桌面门户保存的截图文件“%1”（%2）。")
                         .arg(path, reader.errorString());
        return false;
    }
    if (IsPortalTemporaryFile(path)) unlink(QFile::encodeName(path).constData());
    *image = picture.convertToFormat(QImage::Format_RGB32);
    return true;
}
