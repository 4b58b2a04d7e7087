#include "platform/shell_execute.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstring>
#include <memory>

#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace {

constexpr intptr_t kStarted = 42;  // any value above 32 means success
constexpr intptr_t kNotFound = 2;
constexpr int kQueryTimeoutMs = 3000;

}  // namespace

intptr_t ShellExecuteA(HWND /*owner*/, const char* verb, const char* file, const char* parameters,
                       const char* /*directory*/, int /*show*/) {
    if (!file || !*file || (verb && std::strcmp(verb, "open") != 0) || (parameters && *parameters))
        return kNotFound;
    // Paths on disk are UTF-8; an address is ASCII either way. A path whose bytes are not UTF-8
    // (a portable copy unpacked into such a folder) has no name Qt can pass on, so it goes as a
    // file address, whose escapes name every byte.
    const std::string bytes = AnsiToUtf8(AnsiString(file));
    QString target = QString::fromUtf8(bytes);
    if (!bytes.empty() && bytes[0] == '/' && QtPathOf(AnsiString(file)).isEmpty())
        target = QStringLiteral("file://") +
                 QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding("/"));
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target}) ? kStarted : kNotFound;
}

void QueryDesktopOpens(const QString& mimeType, std::function<void(bool)> then) {
    auto* query = new QProcess(QCoreApplication::instance());
    auto answered = std::make_shared<bool>(false);
    auto answer = [query, answered, then = std::move(then)](bool opens) {
        if (*answered) return;
        *answered = true;
        query->deleteLater();
        then(opens);
    };
    QObject::connect(query, &QProcess::finished, query,
                     [query, answer](int code, QProcess::ExitStatus how) {
                         // It prints the desktop file of the default program, or nothing when there
                         // is none.
                         answer(how == QProcess::NormalExit && code == 0 &&
                                !query->readAllStandardOutput().trimmed().isEmpty());
                     });
    QObject::connect(query, &QProcess::errorOccurred, query,
                     [answer](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) answer(false);
                     });
    // A desktop that does not answer in time has no answer worth waiting for.
    QTimer::singleShot(kQueryTimeoutMs, query, [query] { query->kill(); });
    query->setStandardErrorFile(QProcess::nullDevice());
    query->start(QStringLiteral("xdg-mime"),
                 {QStringLiteral("query"), QStringLiteral("default"), mimeType});
}
