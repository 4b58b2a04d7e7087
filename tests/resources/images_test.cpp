#include "resources/images.h"

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kListCount = 8;
const std::vector<int> kIconSizes = {16, 24, 32, 48, 64, 128};

QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts how many pixels are fully opaque and how many fully transparent.
std::pair<int, int> OpaqueAndClear(const QImage& image) {
    int opaque = 0, clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            opaque += alpha == 255;
            clear += alpha == 0;
        }
    }
    return {opaque, clear};
}

TEST(ListImage, EachIsASixteenPixelPictureOnATransparentGround) {
    for (int i = 0; i < kListCount; ++i) {
        SCOPED_TRACE(i);
        const QPixmap pixmap = ListImage(i);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(16, 16));
        EXPECT_TRUE(pixmap.hasAlphaChannel());
        const auto [opaque, clear] = OpaqueAndClear(Pixels(pixmap));
        EXPECT_GT(opaque, 0);
        EXPECT_GT(clear, 0);
    }
}

TEST(ListImage, NoTwoAreAlike) {
    std::vector<QImage> images;
    for (int i = 0; i < kListCount; ++i) images.push_back(Pixels(ListImage(i)));
    for (int a = 0; a < kListCount; ++a) {
        for (int b = a + 1; b < kListCount; ++b) {
            EXPECT_NE(images[a], images[b]) << "images " << a << " and " << b;
        }
    }
}

TEST(ListImage, IndexOutsideTheListGivesNull) {
    for (const int index : {-1, kListCount, 100, INT_MIN, INT_MAX}) {
        EXPECT_TRUE(ListImage(index).isNull()) << index;
    }
}

TEST(MainIcon, HoldsTheMarkAtEverySize) {
    const QIcon icon = MainIcon();
    ASSERT_FALSE(icon.isNull());
    std::vector<int> sizes;
    for (const QSize& size : icon.availableSizes()) {
        EXPECT_EQ(size.width(), size.height());
        sizes.push_back(size.width());
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, kIconSizes);

    for (const int size : kIconSizes) {
        SCOPED_TRACE(size);
        const QImage image = Pixels(icon.pixmap(QSize(size, size), 1.0));
        ASSERT_EQ(image.size(), QSize(size, size));
        // Rounded corners leave the corners clear while the body fills the middle.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 4)), 255);
    }
    // The tray shows the list's first picture, so it must be the same mark as the icon.
    EXPECT_EQ(Pixels(icon.pixmap(QSize(16, 16), 1.0)), Pixels(ListImage(0)));
}

// Lays every picture out on a light and a dark panel, enlarged without smoothing, so a person
// can judge how they read; the main icon follows at each of its real sizes.
bool WriteSheet(const QString& path) {
    constexpr int kCell = 72, kShown = 64, kPad = (kCell - kShown) / 2;
    const QIcon icon = MainIcon();
    QImage sheet(kCell * (kListCount + 1), kCell * 2 + 2 * 136, QImage::Format_ARGB32);
    QPainter p(&sheet);
    const QColor panels[] = {QColor(0xF0, 0xF0, 0xF0), QColor(0x2B, 0x2B, 0x2B)};
    for (int row = 0; row < 2; ++row) {
        p.fillRect(0, row * kCell, sheet.width(), kCell, panels[row]);
        for (int i = 0; i < kListCount; ++i) {
            p.drawPixmap(
                i * kCell + kPad, row * kCell + kPad,
                ListImage(i).scaled(kShown, kShown, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        }
        p.drawPixmap(kListCount * kCell + kPad, row * kCell + kPad,
                     icon.pixmap(QSize(kShown, kShown), 1.0));
        const int top = 2 * kCell + row * 136;
        p.fillRect(0, top, sheet.width(), 136, panels[row]);
        int x = 4;
        for (const int size : kIconSizes) {
            p.drawPixmap(x, top + 4, icon.pixmap(QSize(size, size), 1.0));
            x += size + 12;
        }
    }
    p.end();
    return sheet.save(path);
}

}  // namespace

// The pictures need a GUI application but no display, so the offscreen platform is forced.
// Passing --sheet PATH also writes a contact sheet of all pictures to PATH for a visual check.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--sheet") == 0 &&
            !WriteSheet(QString::fromLocal8Bit(argv[i + 1]))) {
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
