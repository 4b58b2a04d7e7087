#include "tests/support/xtest_helpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "platform/x11/xcb.h"
#include "tests/support/xtest_input.h"

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void SyncX(int settleMs) {
    XcbGet(xcb_get_input_focus_reply, xcb_get_input_focus(XConnection()));
    QElapsedTimer clock;
    clock.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    } while (clock.elapsed() < settleMs);
}

bool CompositorRuns() {
    xcb_connection_t* c = XConnection();
    auto owner =
        XcbGet(xcb_get_selection_owner_reply, xcb_get_selection_owner(c, XAtom("_NET_WM_CM_S0")));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

namespace {

// After a window is mapped, raised or destroyed. Without a compositing manager the server paints
// a window's background as it maps it and the round trip is enough; the windows a destroyed one
// uncovered are repainted by their owners when the exposures reach them, and the 50 ms are for
// those, since nothing tells a third client when another has repainted. Under a compositor the
// screen shows the change only once the compositor has painted its next picture, which it
// announces to nobody: the tests under one wait for their pixels themselves (AwaitScreen), and
// this gives it the few frames it usually needs.
void SettleAfterWindowChange(bool destroyed) {
    if (CompositorRuns())
        SyncX(100);
    else
        SyncX(destroyed ? 50 : 0);
}

}  // namespace

uint32_t RootProperty(const char* name) {
    XProperty32 p = GetProperty32(XRoot(), XAtom(name), XCB_ATOM_ANY);
    return p.present && p.count ? p.items[0] : 0;
}

namespace {

// Qt marks the menu bar's drop-downs as menus, but the tray icon's menu only as a top-level
// override-redirect window of the normal type; its balloons are tooltips.
bool IsMenu(xcb_window_t window) {
    XProperty32 type = GetProperty32(window, XAtom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    for (uint32_t i = 0; i < type.count; ++i) {
        if (type.items[i] == XAtom("_NET_WM_WINDOW_TYPE_POPUP_MENU") ||
            type.items[i] == XAtom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"))
            return true;
        if (type.items[i] == XAtom("_NET_WM_WINDOW_TYPE_TOOLTIP")) return false;
    }
    xcb_connection_t* c = XConnection();
    auto attributes = XcbGet(xcb_get_window_attributes_reply, xcb_get_window_attributes(c, window));
    if (!attributes || !attributes->override_redirect) return false;
    auto tree = XcbGet(xcb_query_tree_reply, xcb_query_tree(c, window));
    return tree && tree->parent == XRoot();
}

// The class part of the window's WM_CLASS (instance, then class, each ending in a null).
QByteArray WindowClass(xcb_window_t window) {
    auto reply = XcbGet(
        xcb_get_property_reply,
        xcb_get_property(XConnection(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    if (!reply) return QByteArray();
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    return value.split('\0').value(1);
}

}  // namespace

QString MainWindowOf(qint64 pid) {
    // xdotool matches one pattern against the fields it is told, so the title is its search and
    // the class is checked here.
    for (const QString& id : Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                                  "--name", QString::fromUtf8("^Tovrix屏幕捕捉软件$")})
                                 .split('\n', Qt::SkipEmptyParts))
        if (WindowClass(id.toUInt()) == "Tovrix") return id;
    return QString();
}

QString ShownMenuOf(qint64 pid) {
    for (const QString& id : Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)})
                                 .split('\n', Qt::SkipEmptyParts))
        if (IsMenu(id.toUInt())) return id;
    return QString();
}

QString ShownDialogOf(qint64 pid) {
    const xcb_atom_t dialog = XAtom("_NET_WM_WINDOW_TYPE_DIALOG");
    for (const QString& id : Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)})
                                 .split('\n', Qt::SkipEmptyParts)) {
        const XProperty32 type =
            GetProperty32(id.toUInt(), XAtom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
        for (uint32_t i = 0; type.present && i < type.count; ++i)
            if (type.items[i] == dialog) return id;
    }
    return QString();
}

RootPixelFormat RootPixels() {
    static const RootPixelFormat format = [] {
        RootPixelFormat f;
        xcb_screen_t* screen = XScreen();
        f.depth = screen->root_depth;
        const xcb_setup_t* setup = xcb_get_setup(XConnection());
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == screen->root_depth) f.bitsPerPixel = it.data->bits_per_pixel;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual) {
                    f.visualClass = v.data->_class;
                    f.red = v.data->red_mask;
                    f.green = v.data->green_mask;
                    f.blue = v.data->blue_mask;
                }
        return f;
    }();
    return format;
}

namespace {

bool TrueColorRoot() {
    const RootPixelFormat f = RootPixels();
    return f.visualClass == XCB_VISUAL_CLASS_TRUE_COLOR && f.red && f.green && f.blue;
}

// An 8-bit channel in the bits of mask, rounded to the nearest.
uint32_t ChannelToMask(uint32_t channel, uint32_t mask) {
    const int shift = __builtin_ctz(mask);
    const uint32_t max = mask >> shift;
    return ((channel * max + 127) / 255) << shift;
}

// The bits of mask in 8 bits, rounded to the nearest.
uint32_t ChannelFromMask(uint32_t pixel, uint32_t mask) {
    const int shift = __builtin_ctz(mask);
    const uint32_t max = mask >> shift;
    return (((pixel & mask) >> shift) * 255 + max / 2) / max;
}

}  // namespace

uint32_t PixelForRgb(uint32_t rgb) {
    if (!TrueColorRoot()) return rgb;
    const RootPixelFormat f = RootPixels();
    return ChannelToMask((rgb >> 16) & 0xFF, f.red) | ChannelToMask((rgb >> 8) & 0xFF, f.green) |
           ChannelToMask(rgb & 0xFF, f.blue);
}

uint32_t RgbForPixel(uint32_t pixel) {
    if (!TrueColorRoot()) return pixel & 0xFFFFFF;
    const RootPixelFormat f = RootPixels();
    return ChannelFromMask(pixel, f.red) << 16 | ChannelFromMask(pixel, f.green) << 8 |
           ChannelFromMask(pixel, f.blue);
}

TestWindow::TestWindow(int x, int y, int width, int height, uint32_t rgb, const char* title,
                       bool overrideRedirect)
    : overrideRedirect_(overrideRedirect), x_(x), y_(y) {
    xcb_connection_t* c = XConnection();
    id_ = xcb_generate_id(c);
    uint32_t values[] = {PixelForRgb(rgb), overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, XRoot(), x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::strlen(title), title);
    const char wmClass[] = "tovrix-test\0TovrixTest";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    // Ask the window manager to keep the position and size we chose (USPosition | USSize).
    uint32_t hints[18] = {1u | 2u, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                          static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

TestWindow::~TestWindow() {
    Destroy();
}

void TestWindow::AddChild(int x, int y, int width, int height, uint32_t rgb) {
    xcb_connection_t* c = XConnection();
    xcb_window_t child = xcb_generate_id(c);
    uint32_t values[] = {PixelForRgb(rgb)};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, child, id_, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(c, child);
    children_.push_back(child);
}

void TestWindow::SetColour(uint32_t rgb) {
    xcb_connection_t* c = XConnection();
    const uint32_t pixel = PixelForRgb(rgb);
    xcb_change_window_attributes(c, id_, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, id_, 0, 0, 0, 0);
    xcb_flush(c);
}

void TestWindow::Show(bool activate) {
    xcb_connection_t* c = XConnection();
    xcb_map_window(c, id_);
    xcb_flush(c);
    if (overrideRedirect_ || !RootProperty("_NET_SUPPORTING_WM_CHECK")) {
        SettleAfterWindowChange(false);
        return;
    }
    if (!WaitUntil(
            [&] { return GetProperty32(id_, XAtom("WM_STATE"), XAtom("WM_STATE")).present; }))
        ADD_FAILURE() << "the window manager never managed the test window";
    if (activate) {
        // Ask the window manager to activate it, as a pager would.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id_;
        event.type = XAtom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;  // source: pager
        xcb_send_event(c, 0, XRoot(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        if (!WaitUntil([&] { return RootProperty("_NET_ACTIVE_WINDOW") == id_; }))
            ADD_FAILURE() << "the window manager never activated the test window";
    }
    SettleAfterWindowChange(false);
}

void TestWindow::Destroy() {
    if (!id_) return;
    xcb_destroy_window(XConnection(), id_);
    xcb_flush(XConnection());
    id_ = 0;
    SettleAfterWindowChange(true);
}

QSize ScreenSize() {
    auto geometry = XcbGet(xcb_get_geometry_reply, xcb_get_geometry(XConnection(), XRoot()));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

namespace {

// Runs xrandr; what it says, errors included, goes to *said instead of the test's output, since
// xrandr complains about steps that still end in the size wanted.
bool Xrandr(const std::vector<std::string>& args, QString* said) {
    std::vector<std::string> argv{"xrandr"};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandOptions options;
    options.mergeErrors = true;
    options.timeoutMs = 30000;
    const CommandResult result = RunProgram(argv, options);
    *said += "$";
    for (const std::string& word : argv) *said += " " + QString::fromStdString(word);
    *said += "\n" + QString::fromStdString(result.output);
    return result.code == 0;
}

// A mode of the size where the server has one, else the framebuffer alone; whether the root
// came to that size either way.
bool SetScreenSize(QSize size, QString* said) {
    const std::string wxh = std::to_string(size.width()) + "x" + std::to_string(size.height());
    if (Xrandr({"-s", wxh}, said) && ScreenSize() == size) return true;
    Xrandr({"--fb", wxh}, said);
    return ScreenSize() == size;
}

}  // namespace

ResizedScreen::ResizedScreen(int width, int height) : before_(ScreenSize()) {
    QString said;
    if (!SetScreenSize(QSize(width, height), &said))
        ADD_FAILURE() << "the screen is " << ScreenSize().width() << "x" << ScreenSize().height()
                      << ", not " << width << "x" << height << ", after\n"
                      << said.toStdString();
}

ResizedScreen::~ResizedScreen() {
    QString said;
    if (!SetScreenSize(before_, &said))
        ADD_FAILURE() << "the screen is " << ScreenSize().width() << "x" << ScreenSize().height()
                      << ", not back at " << before_.width() << "x" << before_.height()
                      << ", after\n"
                      << said.toStdString();
}

std::vector<QSize> ScreenSizesToVisit() {
    if (qEnvironmentVariable("TOVRIX_TEST_SERVER") == "xorg-dummy")
        return {{1024, 768}, {2560, 1440}, {1280, 720}, {1920, 1080}};
    return {{1024, 768}, {1920, 1080}};
}

QImage ScreenImage() {
    const QSize size = ScreenSize();
    auto reply =
        XcbGet(xcb_get_image_reply, xcb_get_image(XConnection(), XCB_IMAGE_FORMAT_Z_PIXMAP, XRoot(),
                                                  0, 0, size.width(), size.height(), ~0u));
    if (!reply) return QImage();
    const RootPixelFormat f = RootPixels();
    const uint8_t* data = xcb_get_image_data(reply.get());
    if (f.bitsPerPixel == 32 && f.red == 0xFF0000u && f.green == 0xFF00u && f.blue == 0xFFu) {
        QImage image(data, size.width(), size.height(), QImage::Format_RGB32);
        return image.copy();
    }
    // Pixel by pixel through the masks; rows are padded to 32 bits.
    if (!TrueColorRoot() || (f.bitsPerPixel != 16 && f.bitsPerPixel != 32)) return QImage();
    const int bytes = f.bitsPerPixel / 8;
    const size_t stride = (static_cast<size_t>(size.width()) * bytes + 3) / 4 * 4;
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, data + y * stride + x * bytes, bytes);  // little-endian host
            line[x] = 0xFF000000u | RgbForPixel(pixel);
        }
    }
    return image;
}

SeenDialog SeeMessageBox(const QMessageBox& box) {
    QStringList buttons;
    for (const QAbstractButton* button : box.buttons()) buttons << button->text();
    return {true, box.windowTitle(), box.text(), box.icon(), buttons};
}

SeenDialog RunAndDismissDialog(const std::function<void()>& action) {
    SeenDialog seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen.shown) return;
        seen = SeeMessageBox(*box);
        box->accept();
    });
    poll.start();
    action();
    return seen;
}

ProgramResult RunProgram(const QString& program, const QStringList& args,
                         const CommandOptions& options) {
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& arg : args) argv.push_back(arg.toStdString());
    CommandResult result = RunProgram(argv, options);
    return {result.code, QString::fromStdString(result.output)};
}
