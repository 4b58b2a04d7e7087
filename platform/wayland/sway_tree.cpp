/*
 * Turns sway's window tree into a flat list of visible windows and answers lookups from it.
 * SwayWindows fetches the tree, Collect walks each output and sorts its views into a Layer, and
 * the layers are joined front to back: fullscreen, floating, tiled. SwayWindowAt depends on that
 * order. Nothing is cached: each lookup sends a new request, so two calls in a row may see
 * different trees.
 */
#include "platform/wayland/sway_tree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/wayland/sway_ipc.h"

namespace {

bool IsView(const QJsonObject& node) {
    // Only views (client windows) carry a pid; split containers and workspaces do not.
    return node.contains(QLatin1String("pid")) &&
           node.value(QLatin1String("nodes")).toArray().isEmpty() &&
           (node.value(QLatin1String("app_id")).isString() ||
            node.value(QLatin1String("window_properties")).isObject());
}

// Right and Bottom are exclusive: x 100 and width 800 give Left 100 and Right 900. Missing numbers
// count as 0.
TRect RectOf(const QJsonObject& value) {
    TRect r;
    r.Left = value.value(QLatin1String("x")).toInt();
    r.Top = value.value(QLatin1String("y")).toInt();
    r.Right = r.Left + value.value(QLatin1String("width")).toInt();
    r.Bottom = r.Top + value.value(QLatin1String("height")).toInt();
    return r;
}

struct Layer {
    std::vector<SwayWindow> fullscreen, floating, tiled;
};

// sway's rect leaves out the title bar (deco_rect), which sits right above it for a window with a
// title of its own. Under a tabbed or stacked parent the title is one tab of a shared bar, which is
// not this window's alone, so it stays out.
SwayWindow WindowOf(const QJsonObject& node, const QString& parentLayout) {
    SwayWindow w;
    // toInteger reads 64 bits before the cut to 32; toInt would give 0 for an id beyond the range
    // of int.
    w.id = uint32_t(node.value(QLatin1String("id")).toInteger());
    w.rect = RectOf(node.value(QLatin1String("rect")).toObject());
    w.focused = node.value(QLatin1String("focused")).toBool();
    const int title =
        node.value(QLatin1String("deco_rect")).toObject().value(QLatin1String("height")).toInt();
    const bool shared =
        parentLayout == QLatin1String("tabbed") || parentLayout == QLatin1String("stacked");
    // With rect y 50 and a title 24 high, Top becomes 26 while Bottom stays.
    if (title > 0 && !shared && node.value(QLatin1String("fullscreen_mode")).toInt() == 0)
        w.rect.Top -= title;
    return w;
}

// The floating flag is passed down, so the children of a floating container count as floating too.
// A view ends the descent.
void Collect(const QJsonObject& node, const QString& parentLayout, bool floating, Layer* layer) {
    if (IsView(node)) {
        if (!node.value(QLatin1String("visible")).toBool()) return;
        const SwayWindow w = WindowOf(node, parentLayout);
        if (node.value(QLatin1String("fullscreen_mode")).toInt() != 0)
            layer->fullscreen.push_back(w);
        else
            (floating ? layer->floating : layer->tiled).push_back(w);
        return;
    }
    const QString layout = node.value(QLatin1String("layout")).toString();
    for (const QJsonValue child : node.value(QLatin1String("nodes")).toArray())
        Collect(child.toObject(), layout, floating, layer);
    for (const QJsonValue child : node.value(QLatin1String("floating_nodes")).toArray())
        Collect(child.toObject(), layout, true, layer);
}

}  // namespace

// Makes a real request, since SWAYSOCK may be set while nobody listens on it.
bool SwayAvailable() {
    QByteArray reply;
    return SwayRequest(SwayMessage::GetWorkspaces, {}, &reply, nullptr);
}

// An empty list alone does not tell a failure from a desktop without windows; *error does, but it
// is not cleared on success.
std::vector<SwayWindow> SwayWindows(QString* error) {
    QByteArray reply;
    if (!SwayRequest(SwayMessage::GetTree, {}, &reply, error)) return {};
    QJsonParseError parse{};
    const QJsonDocument tree = QJsonDocument::fromJson(reply, &parse);
    if (!tree.isObject()) {
        if (error)
            *error = QStringLiteral("sway 的窗口树无法解析（%1）。").arg(parse.errorString());
        return {};
    }
    std::vector<SwayWindow> windows;
    for (const QJsonValue outputValue : tree.object().value(QLatin1String("nodes")).toArray()) {
        const QJsonObject output = outputValue.toObject();
        // "__i3" is the pseudo output that holds the scratchpad.
        if (output.value(QLatin1String("name")).toString() == QLatin1String("__i3")) continue;
        Layer layer;
        Collect(output, {}, false, &layer);
        windows.insert(windows.end(), layer.fullscreen.begin(), layer.fullscreen.end());
        // sway lists floating windows bottom to top.
        windows.insert(windows.end(), layer.floating.rbegin(), layer.floating.rend());
        windows.insert(windows.end(), layer.tiled.begin(), layer.tiled.end());
    }
    return windows;
}

uint32_t SwayFocusedWindow() {
    for (const SwayWindow& w : SwayWindows(nullptr))
        if (w.focused) return w.id;
    return 0;
}

// The first hit is the frontmost on its output. Edges are half-open: of windows spanning 0 to 960
// and 960 to 1920, x 960 belongs to the second.
uint32_t SwayWindowAt(int x, int y) {
    for (const SwayWindow& w : SwayWindows(nullptr))
        if (x >= w.rect.Left && x < w.rect.Right && y >= w.rect.Top && y < w.rect.Bottom)
            return w.id;
    return 0;
}

// A window that is gone or hidden yields a default TRect, just as a failed request does.
TRect SwayWindowRect(uint32_t id) {
    for (const SwayWindow& w : SwayWindows(nullptr))
        if (w.id == id) return w.rect;
    return {};
}
