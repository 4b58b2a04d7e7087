// Recordings in each format the settings offer, with and without the pointer, as the main window
// makes them: read back by ffprobe and ffmpeg and compared with the screen they were taken of.
#include <xcb/xfixes.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <random>

#include "platform/screen_grab.h"
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/media_probe.h"
#include "tests/support/scratch.h"
#include "tests/support/xtest_input.h"

namespace {

// Peak signal-to-noise ratio of b against a over the colour channels, in dB (infinite when equal).
double Psnr(const QImage& a, const QImage& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += double(d) * d;
        }
    const double mse = squares / (3.0 * a.width() * a.height());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// Where two pictures differ by more than `tolerance` in a channel, for a failure's message.
std::string Differences(const QImage& a, const QImage& b, int tolerance) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                box |= QRect(x, y, 1, 1);
        }
    return box.isNull() ? std::string("nowhere")
                        : QStringLiteral("in %1,%2 %3x%4")
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height())
                              .toStdString();
}

// The frame of the file at `index` among those it decodes, as a player shows it.
QImage DecodedFrame(const std::string& path, int width, int height, int index = 0) {
    const auto bytes = DecodeFrames(
        path, "bgra", "",
        "-vf select=eq(n\\," + std::to_string(index) + ") -vsync passthrough -frames:v 1");
    if (!bytes || bytes->size() != size_t(width) * height * 4) return QImage();
    return QImage(bytes->data(), width, height, QImage::Format_RGB32).copy();
}

QImage Screen(const QRect& r) {
    QImage image(r.size(), QImage::Format_RGB32);
    GrabScreen(image, 0, 0, r.x(), r.y(), r.width(), r.height());
    return image;
}

// Detail that compression finds hard, over the known blocks: one- to three-pixel lines, black and
// white as text mostly is, where block edges and ringing show first.
class DetailedScreen : public KnownScreen {
  public:
    DetailedScreen() {
        for (int i = 0; i < 40; ++i) {
            lines_.AddChild(i * 7, 0, 1 + i % 3, 120, i % 2 ? 0xFFFFFF : 0x000000);
            lines_.AddChild(0, 130 + i * 3, 300, 1, i % 2 ? 0x000000 : 0xFFFFFF);
        }
        lines_.Show(false);
    }

  private:
    TestWindow lines_{400, 400, 300, 260, 0x808080, "detail", true};
};

struct FormatCase {
    int format;
    const char* extension;
    const char* codec;
    // The least PSNR of a decoded frame against the screen. Motion-JPEG at quality 90 with 4:2:0
    // chroma, and H.264 at CRF 23, keep such a screen well above 30 dB; a frame upside down, a
    // row shifted or colour channels swapped falls far below 20.
    double leastPsnr;
};

class RecordingTest : public CaptureTest {
  protected:
    std::string Recording(const char* extension) const {
        for (const std::string& name : dir.Files())
            if (name.size() > 4 && name.substr(name.size() - 4) == extension) return PathOf(name);
        return std::string();
    }
    std::vector<QString> notices;
    void Record(int format, int step, int ticks, bool pointer = false) {
        notices.clear();
        form->RecFormat = format;
        form->RecCursor = pointer;
        form->RecStep = step;
        form->TimerRec->OnTimer = [this] {
            form->TimerRecTimer();
            notices.push_back(form->TrayIcon->BalloonHint());
        };
        form->MNuRecodeClick(nullptr);
        notices.push_back(form->TrayIcon->BalloonHint());
        ASSERT_EQ(notices.back(), QString::fromUtf8("开始录像...."));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return std::count(notices.begin(), notices.end(),
                                  QString::fromUtf8("录像中....")) >= ticks;
            },
            20000));
        form->MnuStopRecClick(nullptr);
        notices.push_back(form->TrayIcon->BalloonHint());
    }
};

class RecordFormatTest : public RecordingTest, public testing::WithParamInterface<FormatCase> {};

}  // namespace

TEST_P(RecordFormatTest, ARecordingOfTheDesktopIsInTheChosenFormatAndShowsTheScreen) {
    const FormatCase c = GetParam();
    DetailedScreen screen;
    const QImage seen = Screen(QRect(0, 0, 1920, 1080));
    form->MnuStartClick(nullptr);
    Record(c.format, 50, 6);
    EXPECT_EQ(notices.back(), QString::fromUtf8("录像完毕！"));

    const std::string path = Recording(c.extension);
    ASSERT_FALSE(path.empty()) << "no " << c.extension << " file";
    auto probe = ProbeFields(path, "stream=codec_name,width,height");
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["width"], "1920");
    EXPECT_EQ(probe["height"], "1080");
    const std::string errors = DecodeErrors(path);
    EXPECT_TRUE(errors.empty()) << errors;
    // The shot that began the recording is the only other file: nothing else was written.
    EXPECT_EQ(dir.Files().size(), 3u);

    for (int index : {0, 3}) {
        const QImage frame = DecodedFrame(path, 1920, 1080, index);
        ASSERT_FALSE(frame.isNull()) << "frame " << index;
        // The notices come and go in the bottom-right corner, below this.
        const QRect still(0, 0, 1920, 900);
        EXPECT_GT(Psnr(seen.copy(still), frame.copy(still)), c.leastPsnr)
            << "frame " << index << " differs " << Differences(seen, frame, 40);
        // The detail itself, not only the large blocks, is where it was.
        const QRect detail(400, 400, 300, 260);
        EXPECT_GT(Psnr(seen.copy(detail), frame.copy(detail)), c.leastPsnr - 6) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordFormatTest,
                         testing::Values(FormatCase{0, ".avi", "rawvideo", 99},
                                         FormatCase{1, ".avi", "mjpeg", 30},
                                         FormatCase{2, ".mp4", "h264", 30}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.codec);
                         });

namespace {

// A band of the screen painted with fresh noise at each Paint: what no encoder can make small.
class NoiseBand {
  public:
    NoiseBand(int width, int height) : width_(width), height_(height) {
        xcb_connection_t* c = XConnection();
        window_ = xcb_generate_id(c);
        const uint32_t values[] = {1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, XRoot(), 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        xcb_map_window(c, window_);
        pixels_.resize(size_t(width) * 4);
        SyncX(100);
    }
    ~NoiseBand() {
        xcb_free_gc(XConnection(), gc_);
        xcb_destroy_window(XConnection(), window_);
        xcb_flush(XConnection());
    }
    void Paint() {
        for (int y = 0; y < height_; ++y) {
            for (uint8_t& byte : pixels_) byte = static_cast<uint8_t>(random_() >> 24);
            xcb_put_image(XConnection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, width_, 1, 0, y,
                          0, 24, uint32_t(pixels_.size()), pixels_.data());
        }
        xcb_flush(XConnection());
    }

  private:
    int width_, height_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::vector<uint8_t> pixels_;
    std::minstd_rand random_{7};
};

// The pointer as the server shows it now, premultiplied, with the screen point of its top-left.
struct PointerPicture {
    QImage image;
    QPoint topLeft;
};
PointerPicture CurrentPointer() {
    xcb_connection_t* c = XConnection();
    XcbGet(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c, 4, 0));
    auto reply = XcbGet(xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(c));
    if (!reply) return {};
    const QImage image(
        reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(reply.get())),
        reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
    return {image.copy(), QPoint(reply->x - reply->xhot, reply->y - reply->yhot)};
}

}  // namespace

// With the option on, the frames show the pointer's own image where it points, exactly, in an
// uncompressed recording; with it off, the screen beneath it alone.
TEST_F(RecordingTest, ThePointerIsInTheFramesOnlyWhenAskedFor) {
    KnownScreen known;
    FakeMove(960, 540);
    ASSERT_TRUE(WaitUntil([] { return CurrentPointer().topLeft.x() > 900; }));
    const PointerPicture pointer = CurrentPointer();
    ASSERT_FALSE(pointer.image.isNull());
    // The pointer over the background, as a screen with it drawn would show it.
    QImage expected(pointer.image.size(), QImage::Format_RGB32);
    expected.fill(0x204060);
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, pointer.image);
    }
    ASSERT_NE(expected, [&] {
        QImage plain(expected.size(), QImage::Format_RGB32);
        plain.fill(0x204060);
        return plain;
    }()) << "the pointer cannot be told from the background";

    form->MnuStartClick(nullptr);
    const QRect where(pointer.topLeft, pointer.image.size());
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        for (const std::string& name : dir.Files())
            if (name.size() > 4 && name.substr(name.size() - 4) == ".avi")
                std::filesystem::remove(PathOf(name));
        form->CaptureMode = 0;
        Record(0, 50, 3, shown);
        const std::string path = Recording(".avi");
        ASSERT_FALSE(path.empty());
        const QImage frame = DecodedFrame(path, 1920, 1080, 1);
        ASSERT_FALSE(frame.isNull());
        const QImage at = frame.copy(where).convertToFormat(QImage::Format_RGB32);
        if (shown) {
            EXPECT_EQ(at, expected);
        } else {
            for (int y = 0; y < at.height(); ++y)
                for (int x = 0; x < at.width(); ++x)
                    ASSERT_EQ(Rgb(at, x, y), 0x204060u) << x << "," << y;
        }
    }
}

// A width and height H.264 cannot take as they are (odd ones) still record: the picture is
// padded by repeating its edge, and every pixel of the area is in the frame where it was.
TEST_F(RecordingTest, AnAreaOfOddSizeRecordsAsMp4) {
    KnownScreen known;
    form->CaptureMode = 2;
    form->TargetWnd = GetDesktopWindow();
    form->StartX = 251;
    form->StartY = 151;
    form->EndX = 251 + 161;
    form->EndY = 151 + 111;
    const QImage seen = Screen(QRect(251, 151, 161, 111));
    Record(2, 50, 3);
    EXPECT_EQ(notices.back(), QString::fromUtf8("录像完毕！"));
    const std::string path = Recording(".mp4");
    ASSERT_FALSE(path.empty());
    auto probe = ProbeFields(path, "stream=codec_name,width,height");
    EXPECT_EQ(probe["codec_name"], "h264");
    const int width = probe["width"].empty() ? 0 : std::stoi(probe["width"]);
    const int height = probe["height"].empty() ? 0 : std::stoi(probe["height"]);
    EXPECT_TRUE((width == 161 || width == 162) && (height == 111 || height == 112))
        << width << "x" << height;
    const QImage frame = DecodedFrame(path, width, height);
    ASSERT_FALSE(frame.isNull());
    // The area straddles the edge of a red block, where H.264 keeps colour at half resolution:
    // at this small size that edge weighs more than on a whole screen.
    EXPECT_GT(Psnr(seen, frame.copy(0, 0, 161, 111)), 27);
}

// The disk fills up during a recording in a compressed format: the recording ends with one
// notice that says why, and what was recorded before stays playable.
TEST_F(RecordingTest, AFullDiskEndsACompressedRecordingAndKeepsWhatWasRecorded) {
    for (int format : {1, 2}) {
        SCOPED_TRACE(format);
        TmpfsMount disk("size=32m");
        if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
        DetailedScreen screen;
        form->AutoPathName = disk.Path();
        form->CaptureMode = 0;
        form->TargetWnd = GetDesktopWindow();
        form->RecFormat = format;
        form->RecStep = 40;
        notices.clear();
        form->TimerRec->OnTimer = [this] {
            form->TimerRecTimer();
            notices.push_back(form->TrayIcon->BalloonHint());
        };
        // Every frame differs, so that each costs the encoder a good many bytes.
        NoiseBand noise(1920, 300);
        form->MNuRecodeClick(nullptr);
        ASSERT_TRUE(WaitUntil(
            [&] {
                noise.Paint();
                return !form->TimerRec->Enabled();
            },
            60000))
            << "the recording never ended";
        const auto failures = std::count_if(notices.begin(), notices.end(), [](const QString& n) {
            return n.startsWith(QString::fromUtf8("录像失败："));
        });
        EXPECT_EQ(failures, 1);
        EXPECT_TRUE(notices.back().contains("No space left on device"))
            << notices.back().toStdString();
        EXPECT_FALSE(form->Recorder.IsOpen());
        std::string path;
        for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
            if (entry.path().extension() == (format == 2 ? ".mp4" : ".avi")) path = entry.path();
        ASSERT_FALSE(path.empty());
        const auto frames = ProbeFields(path, "stream=nb_read_frames");
        ASSERT_FALSE(frames.empty());
        EXPECT_GE(std::atoi(frames.at("nb_read_frames").c_str()), 2);
    }
}
