// Calls the writer cannot honour are refused with the right code and words, and cost the
// recording nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "recording/avifile.h"
#include "tests/recording/avi_checks.h"
#include "tests/recording/avi_test_support.h"

namespace {

constexpr uint32_t kOpenMode = OF_WRITE | OF_CREATE;

HRESULT SetFormat(PAVISTREAM stream, int position, const std::vector<uint8_t>& block) {
    return AVIStreamSetFormat(stream, position, block.data(), static_cast<int32_t>(block.size()));
}

HRESULT Write(PAVISTREAM stream, int position, const std::vector<uint8_t>& pixels,
              int samples = 1) {
    return AVIStreamWrite(stream, position, samples, pixels.data(),
                          static_cast<int32_t>(pixels.size()), AVIIF_KEYFRAME, nullptr, nullptr);
}

// One refused call, the code it must return, and the number of good frames written before it.
// `call` gets the raw stream rather than the Recording, so the Recording's own count stays at
// `next` whatever the call does.
struct CallCase {
    const char* name;
    int framesBefore;
    // Makes the bad call on a stream whose next frame is `next`.
    std::function<HRESULT(PAVISTREAM stream, const TestFormat& format, int next)> call;
    HRESULT expected;
};

class AviBadCallTest : public ::testing::TestWithParam<CallCase> {};

// A refusal must leave no trace: the frame after the bad call goes to the position it would have
// had anyway, and the finished file decodes to the good frames alone, in order.
TEST_P(AviBadCallTest, IsRefusedAndTheRecordingGoesOn) {
    TempDir dir;
    const std::string path = dir.File("calls.avi");
    const TestFormat format{10, 6, 24};
    {
        Recording recording(path, format);
        for (int i = 0; i < GetParam().framesBefore; ++i) ASSERT_EQ(recording.Add(), AVIERR_OK);
        EXPECT_EQ(GetParam().call(recording.stream(), format, recording.frames()),
                  GetParam().expected)
            << AVIGetLastError();
        EXPECT_FALSE(AVIGetLastError().empty());
        // Add() sets the format itself, so this also works where no format was accepted before. It
        // writes at `next`, which the bad call must have left free; the second Add() continues
        // from there.
        ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
        ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
    }
    const int frames = GetParam().framesBefore + 2;
    EXPECT_EQ(ProbeVideo(path)["nb_read_frames"], std::to_string(frames));
    // The count alone would miss a refused frame that took the place of a good one; the pixels
    // show it.
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, frames));
}

// Each call is wrong in one respect, so the code comes from the check that is meant. `next` equals
// framesBefore: with 2, positions 0 and 1 are taken and next - 1 is the last of them. A bad
// position, size, count or pointer gives AVIERR_BADPARAM; a well-formed block that a running
// stream cannot change to gives AVIERR_UNSUPPORTED.
INSTANTIATE_TEST_SUITE_P(
    Cases, AviBadCallTest,
    ::testing::Values(CallCase{"WriteBeforeAnyFormat", 0,
                               [](PAVISTREAM s, const TestFormat& f, int next) {
                                   return Write(s, next, f.Frame(next));
                               },
                               AVIERR_BADPARAM},
                      CallCase{"FirstFrameAfterZero", 0,
                               [](PAVISTREAM s, const TestFormat& f, int) {
                                   EXPECT_EQ(SetFormat(s, 0, f.Block()), AVIERR_OK);
                                   return Write(s, 1, f.Frame(0));
                               },
                               AVIERR_BADPARAM},
                      CallCase{"FirstFormatAfterZero", 0,
                               [](PAVISTREAM s, const TestFormat& f, int) {
                                   return SetFormat(s, 1, f.Block());
                               },
                               AVIERR_BADPARAM},
                      CallCase{"WriteRepeatsAFrame", 2,
                               [](PAVISTREAM s, const TestFormat& f, int next) {
                                   // These are the pixels of frame 2 at position 1: had they
                                   // replaced the frame there, the comparison after the recording
                                   // would fail.
                                   return Write(s, next - 1, f.Frame(next));
                               },
                               AVIERR_BADPARAM},
                      CallCase{"FormatForAnEarlierFrame", 2,
                               [](PAVISTREAM s, const TestFormat& f, int next) {
                                   return SetFormat(s, next - 1, f.Block());
                               },
                               AVIERR_BADPARAM},
                      CallCase{"FrameOfTheWrongSize", 1,
                               [](PAVISTREAM s, const TestFormat& f, int next) {
                                   std::vector<uint8_t> frame = f.Frame(next);
                                   // A row of 30 bytes is padded to 32, so a frame has 192 bytes
                                   // and this one 188.
                                   frame.resize(frame.size() - 4);
                                   return Write(s, next, frame);
                               },
                               AVIERR_BADPARAM},
                      CallCase{"TwoFramesInOneWrite", 1,
                               [](PAVISTREAM s, const TestFormat& f, int next) {
                                   return Write(s, next, f.Frame(next), 2);
                               },
                               AVIERR_BADPARAM},
                      CallCase{"NoPixels", 1,
                               [](PAVISTREAM s, const TestFormat& f, int next) {
                                   // Goes past the Write helper, which takes pointer and size from
                                   // one vector. The size is right for the format, which leaves
                                   // the pointer as the only error.
                                   return AVIStreamWrite(s, next, 1, nullptr, f.FrameBytes(),
                                                         AVIIF_KEYFRAME, nullptr, nullptr);
                               },
                               AVIERR_BADPARAM},
                      CallCase{"NewSizeMidRecording", 1,
                               [](PAVISTREAM s, const TestFormat&, int next) {
                                   // Two pixels more make a row of 36 bytes instead of 32, so the
                                   // size of a frame would change too.
                                   return SetFormat(s, next, TestFormat{12, 6, 24}.Block());
                               },
                               AVIERR_UNSUPPORTED},
                      CallCase{"NewDepthMidRecording", 1,
                               [](PAVISTREAM s, const TestFormat&, int next) {
                                   return SetFormat(s, next, TestFormat{10, 6, 32}.Block());
                               },
                               AVIERR_UNSUPPORTED}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    // Gets a good block of 1064 bytes, a 40-byte header and 256 colours of 4 bytes each, and
    // breaks it in place.
    std::function<void(std::vector<uint8_t>& block)> spoil;
    HRESULT expected;
};

class AviBadFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Takes a signed value because a top-down height is negative: -7 is stored as F9 FF FF FF.
void Put32(std::vector<uint8_t>& block, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_P(AviBadFormatTest, IsRefusedWithoutTakingThePlaceOfAGoodOne) {
    TempDir dir;
    const std::string path = dir.File("format.avi");
    const TestFormat format{13, 7, 8};
    Recording recording(path, format);
    std::vector<uint8_t> block = format.Block();
    GetParam().spoil(block);
    EXPECT_EQ(SetFormat(recording.stream(), 0, block), GetParam().expected);
    EXPECT_FALSE(AVIGetLastError().empty());
    // The frame fits the good format, so this write could pass if the spoiled block had been kept
    // even in part.
    EXPECT_EQ(Write(recording.stream(), 0, format.Frame(0)), AVIERR_BADPARAM)
        << "no format has been set yet";
    ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
}

// The offsets are those of BITMAPINFOHEADER: 0 its own size, 4 width, 8 height, 12 planes, 14 bits
// per pixel, 16 compression, 20 image size, 32 colours used. The good block is 13 × 7 at 8 bits:
// rows of 13 bytes padded to 16 make 112, which an image size of 100 contradicts, and 257 colours
// exceed the 256 of the depth. Compression, top-down rows and a newer header exist in valid DIBs
// and get AVIERR_UNSUPPORTED; the other cases get AVIERR_BADFORMAT.
INSTANTIATE_TEST_SUITE_P(
    Cases, AviBadFormatTest,
    ::testing::Values(
        FormatCase{"ShorterThanAHeader", [](auto& b) { b.resize(39); }, AVIERR_BADFORMAT},
        FormatCase{"NewerHeaderVersion", [](auto& b) { Put32(b, 0, 108); }, AVIERR_UNSUPPORTED},
        FormatCase{"Compressed", [](auto& b) { Put32(b, 16, 1); }, AVIERR_UNSUPPORTED},
        FormatCase{"TopDown", [](auto& b) { Put32(b, 8, -7); }, AVIERR_UNSUPPORTED},
        FormatCase{"TwoPlanes", [](auto& b) { b[12] = 2; }, AVIERR_BADFORMAT},
        FormatCase{"TwoBitsPerPixel", [](auto& b) { b[14] = 2; }, AVIERR_BADFORMAT},
        FormatCase{"NoWidth", [](auto& b) { Put32(b, 4, 0); }, AVIERR_BADFORMAT},
        FormatCase{"ColourTableMissing", [](auto& b) { b.resize(40); }, AVIERR_BADFORMAT},
        FormatCase{"MoreColoursThanTheDepthHas", [](auto& b) { Put32(b, 32, 257); },
                   AVIERR_BADFORMAT},
        FormatCase{"ImageSizeContradictsTheRows", [](auto& b) { Put32(b, 20, 100); },
                   AVIERR_BADFORMAT},
        FormatCase{"FrameLargerThanAWriteCanTake",
                   [](auto& b) {
                       // 50000 × 50000 bytes are 2,500,000,000, above the 2,147,483,647 that the
                       // int32_t size of a write can hold. The image size becomes 0, which an
                       // uncompressed DIB allows, so that a contradiction with the rows is not
                       // what gets the block refused.
                       Put32(b, 4, 50000);
                       Put32(b, 8, 50000);
                       Put32(b, 20, 0);
                   },
                   AVIERR_BADFORMAT}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
    const char* name;
    // A function, because the folder exists only once the test runs; it may also put files there
    // first.
    std::function<std::string(const TempDir& dir)> path;
    const char* reason;
};

class AviOpenFailureTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(AviOpenFailureTest, IsAFileOpenErrorNamingThePath) {
    TempDir dir;
    const std::string path = GetParam().path(dir);
    // Starts as a non-null pointer that is no file, so the check for nullptr proves that a failed
    // open clears the handle.
    PAVIFILE file = reinterpret_cast<PAVIFILE>(&dir);
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), kOpenMode, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AVIGetLastError(), "无法创建文件“" + path + "”（" + GetParam().reason + "）");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviOpenFailureTest,
    ::testing::Values(
        OpenCase{"MissingFolder", [](const TempDir& d) { return d.File("nowhere/x.avi"); },
                 "No such file or directory"},
        OpenCase{"FolderIsAFile",
                 [](const TempDir& d) {
                     std::ofstream(d.File("plain")) << "x";
                     return d.File("plain/x.avi");
                 },
                 "Not a directory"},
        OpenCase{"PathIsAFolder", [](const TempDir& d) { return d.Path(); }, "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviFileErrorsTest, OpenTakesOnlyANewFileForWriting) {
    TempDir dir;
    const std::string path = dir.File("mode.avi");
    PAVIFILE file = nullptr;
    int handler = 0;
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), 0, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), kOpenMode, &handler), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIFileOpenA(&file, nullptr, kOpenMode, nullptr), AVIERR_BADPARAM);
    // With no place to put the handle, the call has to return an error rather than write through
    // the null pointer.
    EXPECT_EQ(AVIFileOpenA(nullptr, path.c_str(), kOpenMode, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a refused open touches nothing";
}

TEST(AviFileErrorsTest, OpenNeverTouchesWhatHasTheNameAlready) {
    // A file of the user's and a link that leads nowhere (planted in a shared folder): neither is
    // emptied or followed, and the open fails naming the path.
    TempDir dir;
    const std::string old = dir.File("old.avi"), planted = dir.File("planted.avi");
    std::ofstream(old) << std::string(100000, 'x');
    // The target does not exist, so a create that followed the link would make elsewhere.avi. Its
    // absence at the end shows that the link was not followed.
    std::filesystem::create_symlink(dir.File("elsewhere.avi"), planted);
    for (const std::string& path : {old, planted}) {
        SCOPED_TRACE(path);
        PAVIFILE file = nullptr;
        EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), kOpenMode, nullptr), AVIERR_FILEOPEN);
        EXPECT_EQ(file, nullptr);
        EXPECT_NE(AVIGetLastError().find(path), std::string::npos) << AVIGetLastError();
    }
    EXPECT_EQ(std::filesystem::file_size(old), 100000u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.avi")));
}

TEST(AviFileErrorsTest, StreamMustBeOneUncompressedOrMjpegVideoWithARate) {
    TempDir dir;
    const TestFormat format{8, 4, 24};
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, dir.File("stream.avi").c_str(), kOpenMode, nullptr), AVIERR_OK);
    // Each call starts from a good description and changes one field, so the code returned belongs
    // to that field. The lambdas capture nothing, which lets them convert to a plain function
    // pointer.
    const auto tryCreate = [&](void (*change)(AVISTREAMINFOA&), PAVISTREAM* out) {
        AVISTREAMINFOA info = VideoInfo(format);
        change(info);
        return AVIFileCreateStreamA(file, out, &info);
    };
    // "auds", then "XVID", and "mjpg": Motion-JPEG is "MJPG" exactly
    EXPECT_EQ(tryCreate([](auto& i) { i.fccType = 0x73647561; }, &stream), AVIERR_UNSUPPORTED);
    EXPECT_EQ(tryCreate([](auto& i) { i.fccHandler = 0x44495658; }, &stream), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIGetLastError(), "只能录制未压缩或Motion-JPEG的视频");
    EXPECT_EQ(tryCreate([](auto& i) { i.fccHandler = 0x67706A6D; }, &stream), AVIERR_UNSUPPORTED);
    EXPECT_EQ(tryCreate([](auto& i) { i.dwRate = 0; }, &stream), AVIERR_BADPARAM);
    EXPECT_EQ(tryCreate([](auto& i) { i.dwScale = 0; }, &stream), AVIERR_BADPARAM);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(AVIFileCreateStreamA(file, &stream, nullptr), AVIERR_BADPARAM);

    ASSERT_EQ(tryCreate([](auto&) {}, &stream), AVIERR_OK) << "refusals leave the file usable";
    PAVISTREAM second = nullptr;
    // The description is the one that has just passed, so what is refused is a second stream in
    // the same file.
    EXPECT_EQ(tryCreate([](auto&) {}, &second), AVIERR_UNSUPPORTED);
    EXPECT_EQ(second, nullptr);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

TEST(AviFileErrorsTest, HandlesThatAreNotOpenAreRefused) {
    TempDir dir;
    const TestFormat format{8, 4, 24};
    const std::vector<uint8_t> block = format.Block();
    PAVISTREAM stream = nullptr;
    {
        // The end of this scope closes the recording; `stream` then keeps the value of a handle
        // that was open and no longer is.
        Recording recording(dir.File("handles.avi"), format);
        stream = recording.stream();
    }
    int madeUp = 0;
    // A closed handle, a null one and the address of an int. The calls must recognise a handle by
    // its value before they read through it, since the last one points to no stream at all.
    for (PAVISTREAM bad :
         {stream, static_cast<PAVISTREAM>(nullptr), reinterpret_cast<PAVISTREAM>(&madeUp)}) {
        EXPECT_EQ(SetFormat(bad, 0, block), AVIERR_BADHANDLE);
        EXPECT_EQ(Write(bad, 0, format.Frame(0)), AVIERR_BADHANDLE);
        EXPECT_EQ(AVIStreamRelease(bad), 0u);
    }
    const AVISTREAMINFOA info = VideoInfo(format);
    EXPECT_EQ(AVIFileCreateStreamA(nullptr, &stream, &info), AVIERR_BADHANDLE);
    EXPECT_EQ(AVIFileCreateStreamA(reinterpret_cast<PAVIFILE>(&madeUp), &stream, &info),
              AVIERR_BADHANDLE);
    EXPECT_EQ(AVIFileRelease(nullptr), 0u);
}

}  // namespace
