/*
 * Lays out a copy of the program in a temporary folder, starts it there and works it through
 * xdotool. Windows are searched for anew by process id on each call, because they come and go
 * while the program runs; the commands poll until the window they need is there and only then send
 * keys or clicks. Recordings are judged by the files in the folder alone. A wait that fails inside
 * a command ends that command with a fatal test failure, but its caller runs on.
 */
#include "tests/support/program_driver.h"

#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <filesystem>
#include <fstream>

bool IsActive(const QString& window) {
    // An empty id would convert to 0 and could match a property that reads 0, so it is ruled out
    // first.
    return !window.isEmpty() && RootProperty("_NET_ACTIVE_WINDOW") == window.toUInt();
}

namespace {

struct Window {
    QString id;
    int width = 0, height = 0;
};

// Takes two steps, a search for ids and then a size query for each. A window that closes in
// between yields no geometry line and is left out. "Geometry: 640x480" gives width 640 and height
// 480.
std::vector<Window> VisibleWindows(qint64 pid) {
    std::vector<Window> windows;
    for (const QString& id : Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)})
                                 .split('\n', Qt::SkipEmptyParts)) {
        QString geometry = Xdo({"getwindowgeometry", id});
        auto m = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(geometry);
        if (m.hasMatch()) windows.push_back({id, m.captured(1).toInt(), m.captured(2).toInt()});
    }
    return windows;
}

}  // namespace

Program::Program(const std::string& settings) : Program(settings, QStringList()) {}

Program::Program(const std::string& settings, const QStringList& environment, bool start) {
    std::filesystem::copy_file(TOVRIX_PROGRAM, dir.Path() + "/tovrix");
    // The help lies beside the program, in both its forms.
    const std::filesystem::path built = std::filesystem::path(TOVRIX_PROGRAM).parent_path();
    if (std::filesystem::exists(built / "Tovrix.chm"))
        std::filesystem::copy_file(built / "Tovrix.chm", dir.Path() + "/Tovrix.chm");
    if (std::filesystem::exists(built / "help"))
        std::filesystem::copy(built / "help", dir.Path() + "/help",
                              std::filesystem::copy_options::recursive);
    if (!settings.empty()) std::ofstream(dir.Path() + "/tovrix.ini", std::ios::binary) << settings;
    if (!start) return;
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first equals sign only: "A=b=c" sets A to "b=c". The changes go on top of
        // the inherited environment, since setProcessEnvironment replaces it as a whole.
        for (const QString& entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        process.setProcessEnvironment(env);
    }
    process.setWorkingDirectory("/");
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(dir.Path() + "/tovrix"), {});
    process.waitForStarted();
}

Program::~Program() {
    if (process.state() != QProcess::NotRunning) {
        // The program must be gone before the members are destroyed, because dir then removes the
        // folder it runs from.
        process.kill();
        process.waitForFinished();
    }
}

QString Program::MainWindow() {
    return MainWindowOf(process.processId());
}

QString Program::ShownMainWindow() {
    QString window;
    // Each try overwrites window, so after a timeout it is empty and the wait's result need not be
    // looked at.
    WaitUntil([&] { return !(window = MainWindow()).isEmpty(); }, 5000);
    return window;
}

QString Program::ShownMenu() {
    return ShownMenuOf(process.processId());
}

QString Program::ShownDialog() {
    return ShownDialogOf(process.processId());
}

QString Program::TrayIcon() {
    // Size is the only mark of the icon: a 22x22 window passes, while one of 300x60 is too wide.
    // The first match wins.
    for (const Window& w : VisibleWindows(process.processId()))
        if (w.width <= 64 && w.height <= 64) return w.id;
    return QString();
}

// xdotool gives up on a search when a window it is looking at goes away meanwhile (a notice that
// closes, a menu), so a window that is there may take a second look to be found.
void Program::TrayCommand(const char* key) {
    QString tray;
    ASSERT_TRUE(WaitUntil([&] { return !(tray = TrayIcon()).isEmpty(); }, 5000))
        << "the program's tray icon never showed";
    // A notice beside the icon can lie over it and take the click, which only closes the notice,
    // so the icon is clicked again until its menu shows.
    bool shown = false;
    // At most four clicks, each given up to 2 seconds for the menu to show.
    for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
        Xdo({"mousemove", "--sync", "--window", tray, "11", "11"});
        Xdo({"click", "3"});
        shown = WaitUntil([&] { return !ShownMenu().isEmpty(); }, 2000);
    }
    ASSERT_TRUE(shown) << "the tray icon's pop-up menu never showed";
    Xdo({"key", key});
}

void Program::MenuCommand(const char* menu, const char* item) {
    QString window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = MainWindow()).isEmpty(); }, 5000))
        << "the program's main window never showed";
    Xdo({"windowactivate", "--sync", window});
    Xdo({"key", QStringLiteral("alt+%1").arg(menu)});
    // The item's key is held back until the menu is up; sent earlier, it could go to the main
    // window instead.
    ASSERT_TRUE(WaitUntil([&] { return !ShownMenu().isEmpty(); }, 5000))
        << "the menu of alt+" << menu << " never showed";
    Xdo({"key", item});
}

void Program::ClickInWindow(QPoint at) {
    QString window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = MainWindow()).isEmpty(); }, 5000))
        << "the program's main window never showed";
    Xdo({"mousemove", "--sync", "--window", window, QString::number(at.x()),
         QString::number(at.y())});
    Xdo({"click", "1"});
}

std::string Program::FinishedRecording(int timeoutMs, const char* suffix) const {
    std::string path;
    const char* mark = std::strcmp(suffix, ".mp4") == 0 ? "mfra" : "idx1";
    const bool finished = WaitUntil(
        [&] {
            const auto files = Files(suffix);
            if (files.empty()) return false;
            // Only the first name in sorted order is looked at, so a finished later file does not
            // count while this one is unfinished.
            path = dir.Path() + "/" + files[0];
            QFile file(QString::fromStdString(path));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(mark);
        },
        timeoutMs);
    // path may already name an unfinished file when the time runs out, so it is returned only on
    // success.
    return finished ? path : std::string();
}

std::vector<std::string> Program::Files(const char* suffix) const {
    std::vector<std::string> names;
    const size_t n = std::strlen(suffix);
    // The name must be longer than the suffix: "a.avi" matches ".avi", a file called just ".avi"
    // does not.
    for (const std::string& name : dir.Files())
        if (name.size() > n && name.compare(name.size() - n, std::string::npos, suffix) == 0)
            names.push_back(name);
    return names;
}
