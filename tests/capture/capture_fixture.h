// A main window whose program file, and so whose captures, live in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include "platform/sysutils.h"
#include "shell/UFrmMain.h"
#include "tests/support/xtest_helpers.h"

class CaptureTest : public testing::Test {
  protected:
    void SetUp() override {
        SetProgramFileForTesting(dir.Path() + "/tovrix");
        form = std::make_unique<TFrmMain>();
        FrmMain = form.get();
    }
    void TearDown() override {
        form.reset();
        SetProgramFileForTesting("");
    }

    // The shots in the folder, as BMP names (without the folder).
    std::vector<std::string> Bmps() const {
        std::vector<std::string> bmps;
        for (const std::string& name : dir.Files())
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0)
                bmps.push_back(name);
        return bmps;
    }
    std::string PathOf(const std::string& name) const { return dir.Path() + "/" + name; }

    TempDir dir;
    std::unique_ptr<TFrmMain> form;
};

// A screen of known content: a full-screen override-redirect window with coloured blocks, so
// nothing else (panel clock, other windows) can change a pixel during a test.
class KnownScreen {
  public:
    KnownScreen() : window_(0, 0, 1920, 1080, 0x204060, "known-screen", true) {
        for (const Block& b : kBlocks) window_.AddChild(b.x, b.y, b.w, b.h, b.rgb);
        window_.Show();
    }
    struct Block {
        int x, y, w, h;
        uint32_t rgb;
    };
    static constexpr Block kBlocks[] = {{100, 100, 300, 200, 0xFF0000},
                                        {1500, 80, 200, 400, 0x00FF00},
                                        {800, 700, 500, 300, 0x0000FF},
                                        {1800, 1000, 120, 80, 0xFFFFFF}};

  private:
    TestWindow window_;
};

inline uint32_t Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

inline bool ColourNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}
