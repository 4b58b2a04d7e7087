/*
 * Drives a program under a running sway session through child processes: swaymsg reads and
 * commands, grim pictures, and the input tool's keys and clicks. The waits rest on WaitFor:
 * WaitForView polls SwayViews through it, MainWindow and View are WaitForView with a predicate,
 * and Focus and MenuCommand start from a window found that way. No view is cached, so each poll
 * asks sway afresh. The pointer position in Seat is carried from one input run to the next, so
 * calls that move the same pointer have to share one Seat.
 */
#include "tests/support/wayland/wayland_program.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "tests/support/command.h"

// The condition is tested before the deadline, so it runs at least once, even with a time-out of
// 0, and once more after the last sleep. A slow condition is not interrupted.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

namespace {

QRect RectOf(const QJsonObject& value) {
    return QRect(value.value(QLatin1String("x")).toInt(), value.value(QLatin1String("y")).toInt(),
                 value.value(QLatin1String("width")).toInt(),
                 value.value(QLatin1String("height")).toInt());
}

// Walks the tree depth first, a node before its children and tiled children before floating ones.
// Nodes without a pid, such as workspaces, are passed through but not listed.
void Collect(const QJsonObject& node, std::vector<SwayView>* views) {
    if (node.contains(QLatin1String("pid")) && node.value(QLatin1String("visible")).toBool()) {
        SwayView view;
        view.id = uint32_t(node.value(QLatin1String("id")).toInteger());
        view.name = node.value(QLatin1String("name")).toString();
        view.pid = node.value(QLatin1String("pid")).toInteger();
        view.focused = node.value(QLatin1String("focused")).toBool();
        view.fullscreen = node.value(QLatin1String("fullscreen_mode")).toInt() != 0;
        // sway's rect holds the borders; the title bar (deco_rect) lies right above it.
        const QRect rect = RectOf(node.value(QLatin1String("rect")).toObject());
        const int title = view.fullscreen ? 0
                                          : node.value(QLatin1String("deco_rect"))
                                                .toObject()
                                                .value(QLatin1String("height"))
                                                .toInt();
        // Only the top edge moves: a rect at y 130 with height 270 and a title bar of 30 becomes y
        // 100 with height 300.
        view.rect = rect.adjusted(0, -title, 0, 0);
        // window_rect is relative to sway's rect, so it is moved by that corner and not by
        // view.rect's, which would put the client too high by the title bar.
        view.client =
            RectOf(node.value(QLatin1String("window_rect")).toObject()).translated(rect.topLeft());
        views->push_back(view);
    }
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(key)).toArray())
            Collect(child.toObject(), views);
}

std::string Wlinput() {
    return qEnvironmentVariableIsSet("TOVRIX_WLINPUT")
               ? qEnvironmentVariable("TOVRIX_WLINPUT").toStdString()
               : std::string(TOVRIX_WLINPUT);
}

}  // namespace

std::vector<SwayView> SwayViews() {
    const CommandResult tree = RunProgram({"swaymsg", "-r", "-t", "get_tree"});
    std::vector<SwayView> views;
    // A failed swaymsg gives an empty list, the same as no visible windows, so polling callers
    // simply look again.
    if (tree.code == 0)
        Collect(QJsonDocument::fromJson(QByteArray::fromStdString(tree.output)).object(), &views);
    return views;
}

std::optional<SwayView> WaitForView(const std::function<bool(const SwayView&)>& which,
                                    int timeoutMs) {
    std::optional<SwayView> found;
    WaitFor(
        [&] {
            // The assignment keeps a copy of the view for the caller and, being non-empty, also
            // ends the wait.
            for (const SwayView& view : SwayViews())
                if (which(view)) return (found = view).has_value();
            return false;
        },
        timeoutMs);
    return found;
}

bool Sway(const QString& command) {
    return RunProgram({"swaymsg", command.toStdString()}).code == 0;
}

// True means sway took the rule, not that a window matched it. The criteria must hold no %2 to %5,
// since the later arg calls would fill those in too.
bool FloatNewWindows(const QString& criteria, const QRect& r) {
    // Quoted, so that sway keeps the commands for the windows instead of running them now.
    return Sway(QStringLiteral("for_window [%1] \"floating enable, resize set %2 %3, move position "
                               "%4 %5\"")
                    .arg(criteria)
                    .arg(r.width())
                    .arg(r.height())
                    .arg(r.left())
                    .arg(r.top()));
}

// A null image when grim fails or its output does not decode. The fixed format lets two pictures
// be compared directly.
QImage Grim() {
    const CommandResult shot = RunProgram({"grim", "-t", "ppm", "-"});
    if (shot.code != 0) return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(shot.output.data()),
                            int(shot.output.size()), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

// With the pointer at 10,20, the actions "move 300 40 click" run as "move 10 20 move 300 40
// click", and pointer_ becomes 300,40. The arguments are built first because the loop then
// overwrites pointer_; the last move wins.
bool Seat::Input(const std::vector<std::string>& actions) {
    std::vector<std::string> argv = {Wlinput(), "move", std::to_string(pointer_.x()),
                                     std::to_string(pointer_.y())};
    argv.insert(argv.end(), actions.begin(), actions.end());
    for (size_t i = 0; i + 2 < actions.size(); ++i)
        if (actions[i] == "move")
            pointer_ = QPoint(std::stoi(actions[i + 1]), std::stoi(actions[i + 2]));
    return RunProgram(argv).code == 0;
}

WaylandProgram::WaylandProgram(const std::string& settings) {
    // The copy and its settings must both be in place before the start; the temporary stream
    // closes, and so flushes, at the end of its statement.
    std::filesystem::copy_file(TOVRIX_PROGRAM, dir_.File("tovrix"));
    if (!settings.empty()) std::ofstream(dir_.File("tovrix.ini"), std::ios::binary) << settings;
    process_.setWorkingDirectory(QStringLiteral("/"));
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QString::fromStdString(dir_.File("tovrix")), {});
    // Waits for the process to exist, so that Pid() can be matched against sway's tree.
    process_.waitForStarted();
}

WaylandProgram::~WaylandProgram() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // The process has to be gone before dir_, which is destroyed after process_.
        process_.waitForFinished();
    }
}

std::optional<SwayView> WaylandProgram::MainWindow(int timeoutMs) const {
    // The program's other windows (the frozen picture of a mode) have titles of their own.
    const QString title = QString::fromUtf8("Tovrix屏幕捕捉软件");
    return WaitForView([&](const SwayView& v) { return v.pid == Pid() && v.name == title; },
                       timeoutMs);
}

testing::AssertionResult WaylandProgram::Focus(Seat& seat) {
    const std::optional<SwayView> window = MainWindow();
    if (!window) return testing::AssertionFailure() << "the program's main window never showed";
    // Halfway between the window's top and the client's: 100 and 130 give y 115, inside the title
    // bar.
    const QPoint title(window->rect.center().x(), (window->rect.top() + window->client.top()) / 2);
    if (!seat.Input({"move", std::to_string(title.x()), std::to_string(title.y()), "click"}))
        return testing::AssertionFailure() << "input did not reach the compositor";
    if (!WaitFor([&] {
            // A time-out of 0 makes this a single look, leaving the waiting to the outer WaitFor.
            const std::optional<SwayView> now = MainWindow(0);
            return now && now->focused;
        }))
        return testing::AssertionFailure() << "a click on its title bar did not focus the window";
    return testing::AssertionSuccess();
}

testing::AssertionResult WaylandProgram::MenuCommand(Seat& seat, const char* menu,
                                                     const char* item) {
    if (testing::AssertionResult focused = Focus(seat); !focused) return focused;
    const std::optional<SwayView> window = MainWindow();
    // The menu drops below the menu bar, over the tool bar: the menu bar's own highlight is no
    // sign that it is there.
    const QRect below(window->client.left(), window->client.top() + 40, 120, 60);
    // Taken before the key, as the wait below looks for any changed pixel in this strip. Sway's
    // coordinates index the picture directly, which needs an unscaled output at 0,0.
    const QImage before = Grim().copy(below);
    if (!seat.Input({"key", std::string("alt+") + menu}))
        return testing::AssertionFailure() << "input did not reach the compositor";
    if (!WaitFor([&] { return Grim().copy(below) != before; }))
        return testing::AssertionFailure() << "the menu of alt+" << menu << " never showed";
    if (!seat.Input({"key", item}))
        return testing::AssertionFailure() << "input did not reach the compositor";
    // Success means the item's key was sent, not that its command has finished.
    return testing::AssertionSuccess();
}

// A name equal to the suffix is left out: ".png" finds "a.png" but not a file called ".png".
std::vector<std::string> WaylandProgram::Files(const std::string& suffix) const {
    std::vector<std::string> names;
    for (const std::string& name : dir_.Files())
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), std::string::npos, suffix) == 0)
            names.push_back(name);
    return names;
}

PatternWindow::PatternWindow(const QString& title, QSize size) : title_(title) {
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QStringLiteral(TOVRIX_WAYLAND_PATTERN),
                   {title, QString::number(size.width()), QString::number(size.height())});
    process_.waitForStarted();
}

PatternWindow::~PatternWindow() {
    process_.kill();
    process_.waitForFinished();
}

// Matches by title alone, so the title must be unique among the visible windows.
std::optional<SwayView> PatternWindow::View(int timeoutMs) const {
    return WaitForView([&](const SwayView& v) { return v.name == title_; }, timeoutMs);
}
