// The AVI writer against real files and real readers: ffprobe and ffmpeg decode what it writes,
// and the RIFF structure is walked chunk by chunk.
#include "recording/avifile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/codepage.h"
#include "tests/recording/avi_checks.h"
#include "tests/recording/avi_test_support.h"

namespace {

// One row of the depth table. The bit count also names the test, so two rows with the same depth
// would give two tests the same name.
struct DepthCase {
    int bits;
    const char* pixelFormat;  // as ffprobe reports it
};

class AviDepthTest : public ::testing::TestWithParam<DepthCase> {};

// Reads the file three ways: ffprobe for the stream properties, a full decode compared with the
// source frames, and a walk of the header fields by byte offset.
TEST_P(AviDepthTest, FfmpegDecodesEveryFrameAsWritten) {
    TempDir dir;
    const std::string path = dir.File("depth.avi");
    // An odd width pads the rows at every depth below 32 bits.
    const TestFormat format{13, 7, GetParam().bits};
    {
        // The recording lives in its own scope because the probes below need the finished file.
        // Rate 1000 over scale 33 is about 30.3 frames a second.
        Recording recording(path, format, 1000, 33);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
    }

    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["codec_name"], "rawvideo");
    EXPECT_EQ(probe["pix_fmt"], GetParam().pixelFormat);
    EXPECT_EQ(probe["width"], "13");
    EXPECT_EQ(probe["height"], "7");
    EXPECT_EQ(probe["r_frame_rate"], "1000/33");
    EXPECT_EQ(probe["nb_frames"], "5");
    EXPECT_EQ(probe["nb_read_frames"], "5");
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, 5));
    const std::vector<uint8_t> file = FileBytes(path);
    CheckPlainAvi(file, format.Block(), 5);

    // The fields players take the timing and size from, which ffprobe does not show.
    const std::vector<Chunk> top = ParseRiff(file);
    // Stops the test here on a wrong segment count, since top[0] is dereferenced next.
    ASSERT_EQ(top.size(), 1u);
    const Chunk* hdrl = top[0].Find("hdrl");
    const uint64_t avih = hdrl->Find("avih")->DataOffset();
    // One frame lasts 33 / 1000 of a second, which is 33000 microseconds.
    EXPECT_EQ(U32At(file, avih), 33000u) << "microseconds per frame";
    // Offsets 32 and 36 of the main header are the width and height in pixels, not the padded row
    // size.
    EXPECT_EQ(U32At(file, avih + 32), 13u);
    EXPECT_EQ(U32At(file, avih + 36), 7u);
    const uint64_t strh = hdrl->Find("strl")->Find("strh")->DataOffset();
    EXPECT_EQ(U32At(file, strh), streamtypeVIDEO);
    EXPECT_EQ(U32At(file, strh + 48), 0u) << "rcFrame left and top";
    // The rectangle has four 16-bit fields, read here two at a time. In little-endian order the
    // right edge is the low half and the bottom edge the high half: 13 + 7 * 65536 = 458765.
    EXPECT_EQ(U32At(file, strh + 52), 13u | 7u << 16) << "rcFrame right and bottom";
}

INSTANTIATE_TEST_SUITE_P(AllDibDepths, AviDepthTest,
                         ::testing::Values(DepthCase{1, "pal8"}, DepthCase{4, "pal8"},
                                           DepthCase{8, "pal8"}, DepthCase{16, "rgb555le"},
                                           DepthCase{24, "bgr24"}, DepthCase{32, "bgra"}),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bit"; });

TEST(AviFileTest, EightBitFormatKeepsItsFullColourTable) {
    TempDir dir;
    const std::string path = dir.File("eight.avi");
    const TestFormat format{16, 16, 8};
    {
        Recording recording(path, format);
        ASSERT_EQ(recording.Add(), AVIERR_OK);
    }
    const std::vector<uint8_t> file = FileBytes(path);
    const std::vector<Chunk> top = ParseRiff(file);
    const Chunk* strf = top.at(0).Find("hdrl")->Find("strl")->Find("strf");
    ASSERT_TRUE(strf);
    // 40 bytes of bitmap header and 256 colours of 4 bytes each: 40 + 1024 = 1064. A shorter table
    // would show up as a smaller chunk.
    EXPECT_EQ(strf->size, 1064u);
}

// How far a recording gets before it is released. A case with frames needs both flags set, because
// the frames are written to the stream under its format.
struct EmptyCase {
    const char* name;
    bool createStream;
    bool setFormat;
    int frames;
};

class AviEmptyTest : public ::testing::TestWithParam<EmptyCase> {};

// Calls the writer's functions directly, so that a case can stop after any step of the setup.
TEST_P(AviEmptyTest, RecordingWithoutFramesLeavesNoFile) {
    TempDir dir;
    const std::string path = dir.File("empty.avi");
    const TestFormat format{20, 10, 8};
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    if (GetParam().createStream) {
        const AVISTREAMINFOA info = VideoInfo(format);
        ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
    }
    const std::vector<uint8_t> block = format.Block();
    if (GetParam().setFormat) {
        ASSERT_EQ(AVIStreamSetFormat(stream, 0, block.data(), static_cast<int32_t>(block.size())),
                  AVIERR_OK);
    }
    for (int i = 0; i < GetParam().frames; ++i) {
        const std::vector<uint8_t> frame = format.Frame(i);
        ASSERT_EQ(AVIStreamWrite(stream, i, 1, frame.data(), static_cast<int32_t>(frame.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    }
    // Clears what the setup may have left, so that the error text and the removal flag checked
    // below come from the two releases alone.
    AVIClearLastError();
    // In the NoStream case the handle is still null here, and releasing it must also return 0.
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
    EXPECT_EQ(AVIGetLastError(), "") << "no frame is no failure of the writer";

    if (GetParam().frames > 0) {
        // The counterpart to the empty cases: a single frame is enough for the file to be kept and
        // completed.
        EXPECT_FALSE(AVILastFileRemoved());
        CheckPlainAvi(FileBytes(path), block, GetParam().frames);
        return;
    }
    // A video of nothing would not play, and would only take the name of the next recording;
    // the caller learns that there is no file, to say so.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(AVILastFileRemoved());
    // Clearing the error also resets the removal flag, so a caller has to ask about the removal
    // first.
    AVIClearLastError();
    EXPECT_FALSE(AVILastFileRemoved());
}

INSTANTIATE_TEST_SUITE_P(Cases, AviEmptyTest,
                         ::testing::Values(EmptyCase{"FormatButNoFrame", true, true, 0},
                                           EmptyCase{"StreamButNoFormat", true, false, 0},
                                           EmptyCase{"NoStream", false, false, 0},
                                           EmptyCase{"OneFrameIsKept", true, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the file's own name is taken away: a file put in its place is left alone, and the empty
// recording, moved elsewhere, stays there and is finished as the empty video it is.
TEST(AviFileTest, EmptyRecordingOnlyRemovesItsOwnName) {
    TempDir dir;
    const std::string path = dir.File("empty.avi");
    const std::string moved = dir.File("moved.avi");
    const TestFormat format{20, 10, 24};
    {
        Recording recording(path, format);
        const std::vector<uint8_t> block = format.Block();
        // The format is set by hand and no frame is added. The recording therefore stays empty,
        // yet the finished file has a format block to compare at the end.
        ASSERT_EQ(AVIStreamSetFormat(recording.stream(), 0, block.data(),
                                     static_cast<int32_t>(block.size())),
                  AVIERR_OK);
        // Both steps come while the recording is still open. The open file follows the rename, so
        // the writer goes on in moved.avi while its old path names a different file by the time it
        // finishes.
        std::filesystem::rename(path, moved);
        WriteBytes(path, "another file");
    }
    EXPECT_FALSE(AVILastFileRemoved());
    EXPECT_EQ(FileText(path), "another file");
    CheckPlainAvi(FileBytes(moved), format.Block(), 0);
}

TEST(AviFileTest, NewColourTableBecomesAPaletteChangeBeforeItsFrame) {
    TempDir dir;
    const std::string path = dir.File("palette.avi");
    // Frames larger than one write slice, so that a palette change, a frame header and the
    // pixels reach the file in more than one piece.
    const TestFormat format{701, 400, 8};
    // Frame 2 repeats the table of frame 1, so three changes are recorded, not four.
    const std::vector<int> seeds = {0, 1, 1, 2, 0};
    {
        Recording recording(path, format);
        for (int seed : seeds) ASSERT_EQ(recording.Add(seed), AVIERR_OK) << AVIGetLastError();
    }
    EXPECT_EQ(ProbeVideo(path)["nb_read_frames"], "5");
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, 5, seeds));

    const std::vector<uint8_t> file = FileBytes(path);
    const std::vector<Chunk> top = ParseRiff(file);
    const Chunk* movi = top.at(0).Find("movi");
    ASSERT_TRUE(movi);
    std::string order;
    // Spells the chunk order as letters, p for a palette change and f for a frame. Seeds 0, 1, 1,
    // 2, 0 give f, pf, f, pf, pf.
    for (const Chunk* chunk : MediaChunks(*movi)) order += chunk->id == "00pc" ? 'p' : 'f';
    EXPECT_EQ(order, "fpffpfpf");
    // Only every third entry from the second on changes, so the first change starts at entry 1
    // and ends at entry 253.
    const Chunk* change = movi->All("00pc")[0];
    // Entries 1, 4, 7 and so on to 253 differ, 85 in all, but the chunk carries the whole run
    // between the first and the last: 4 bytes of head and 253 entries of 4 bytes, 1016 together.
    EXPECT_EQ(change->size, 4u + 4 * 253);
    EXPECT_EQ(file[change->DataOffset()], 1);
    // The second byte is the number of entries, not the last index. The two agree here because the
    // run starts at 1.
    EXPECT_EQ(file[change->DataOffset() + 1], 253);
    // The stream format keeps the table of the first frame; the later tables are found in the
    // palette changes alone.
    CheckPlainAvi(file, format.Block(0), 5);
}

TEST(AviFileTest, FileReleasedBeforeItsStreamIsFinishedWithTheStream) {
    TempDir dir;
    const std::string path = dir.File("order.avi");
    const TestFormat format{8, 4, 24};
    const AVISTREAMINFOA info = VideoInfo(format);
    const std::vector<uint8_t> block = format.Block();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, block.data(), static_cast<int32_t>(block.size())),
              AVIERR_OK);

    EXPECT_EQ(AVIFileRelease(file), 1u) << "the stream still holds the file";
    EXPECT_EQ(AVIFileRelease(file), 1u) << "a release beyond the caller's is not the stream's";
    // Writing must still work through the stream after the caller has given up the file handle.
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> frame = format.Frame(i);
        ASSERT_EQ(AVIStreamWrite(stream, i, 1, frame.data(), static_cast<int32_t>(frame.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    }
    // This drops the last hold on the file, so the file has to be complete from here on.
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIStreamRelease(stream), 0u) << "a released handle is ignored";
    EXPECT_EQ(AVIFileRelease(file), 0u);

    EXPECT_EQ(ProbeVideo(path)["nb_read_frames"], "2");
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, 2));
}

TEST(AviFileTest, ChinesePathIsCreatedAsUtf8) {
    TempDir dir;
    const std::string utf8Name = "录像_屏幕.avi";
    const AnsiString narrow = ToAnsi(QString::fromStdString(dir.File(utf8Name)));
    // If the conversion left the path as it was, the file would get the right name without any
    // decoding and the test would prove nothing.
    ASSERT_NE(narrow, dir.File(utf8Name)) << "the test needs GB18030 bytes";
    const TestFormat format{8, 4, 24};
    {
        Recording recording(narrow, format);
        ASSERT_EQ(recording.Add(), AVIERR_OK);
    }
    // The writer was given the converted bytes, but the file must be found under the UTF-8 name.
    EXPECT_EQ(ProbeVideo(dir.File(utf8Name))["nb_read_frames"], "1");
}

TEST(AviFileTest, FormatMayChangeFreelyBeforeTheFirstFrame) {
    TempDir dir;
    const std::string path = dir.File("replaced.avi");
    const TestFormat first{20, 10, 8}, second{7, 5, 24};
    {
        // The recording is built for the second format, while the first is set on its stream by
        // hand. Its first Add therefore has to replace a format that is already in place.
        Recording recording(path, second);
        const std::vector<uint8_t> block = first.Block();
        ASSERT_EQ(AVIStreamSetFormat(recording.stream(), 0, block.data(),
                                     static_cast<int32_t>(block.size())),
                  AVIERR_OK);
        // The smaller format leaves none of the larger one's colour table behind.
        ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
        ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
    }
    EXPECT_EQ(ProbeVideo(path)["pix_fmt"], "bgr24");
    ExpectDecodesTo(path, second, ExpectedFrames(second, 0, 2));
    CheckPlainAvi(FileBytes(path), second.Block(), 2);
}

class AviOpenDmlTest : public SegmentLimitTest {};

TEST_F(AviOpenDmlTest, FramesPastTheSegmentLimitGoOnInAvixSegments) {
    TempDir dir;
    const std::string path = dir.File("long.avi");
    // A frame is 64 * 48 * 3 = 9216 bytes, so 28 of them fit into 262144 bytes at most. A hundred
    // frames then need at least four segments.
    const uint64_t limit = 256 * 1024;
    AVISetSegmentLimit(limit);
    const TestFormat format{64, 48, 24};
    {
        Recording recording(path, format, 10, 1);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
    }

    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["nb_frames"], "100");
    EXPECT_EQ(probe["nb_read_frames"], "100");
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, 100));
    // A seek goes through the OpenDML index straight to a frame in a later segment.
    ExpectDecodesTo(path, format, ExpectedFrames(format, 75, 25), "-ss 7.5");
    EXPECT_GE(CheckOpenDml(FileBytes(path), 100, limit), 4u);
}

TEST_F(AviOpenDmlTest, PaletteChangeAtASegmentStartIsKeptWithItsFrame) {
    TempDir dir;
    const std::string path = dir.File("palette.avi");
    // No frame fits into one byte, yet a segment still takes one frame, so segment i holds frame
    // i.
    AVISetSegmentLimit(1);  // a segment per frame
    const TestFormat format{9, 5, 8};
    const std::vector<int> seeds = {0, 1, 1, 2};
    {
        Recording recording(path, format);
        for (int seed : seeds) ASSERT_EQ(recording.Add(seed), AVIERR_OK) << AVIGetLastError();
    }
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, 4, seeds));
    const std::vector<uint8_t> file = FileBytes(path);
    EXPECT_EQ(CheckOpenDml(file, 4, 1), 4u);
    const std::vector<Chunk> top = ParseRiff(file);
    ASSERT_EQ(top.size(), 4u);
    // Frame 1 brings a new table, so its segment must open with the palette change rather than
    // leave it at the end of the segment before. Frame 2 repeats the table and its segment opens
    // with the pixels.
    EXPECT_EQ(top[1].Find("movi")->children.at(0).id, "00pc");
    EXPECT_EQ(top[2].Find("movi")->children.at(0).id, "00db");
}

TEST_F(AviOpenDmlTest, FullSuperIndexEndsTheRecordingWithEveryFrameKept) {
    TempDir dir;
    const std::string path = dir.File("full_index.avi");
    AVISetSegmentLimit(1);
    // A frame is two rows of 12 bytes, 24 in all, which keeps thousands of segments small.
    const TestFormat format{4, 2, 24};
    Recording recording(path, format);
    HRESULT result = AVIERR_OK;
    // The bound of 5000 ends the loop should the writer never refuse a frame. Otherwise it stops
    // at the first failure, whose code stays in result.
    while (recording.frames() < 5000 && (result = recording.Add()) == AVIERR_OK) {
    }
    const int frames = recording.frames();
    EXPECT_EQ(frames, 4096) << "one segment per frame, as many as the super index holds";
    EXPECT_EQ(result, AVIERR_FILEWRITE);
    EXPECT_EQ(AVIGetLastError(),
              "无法写入文件“" + path + "”：已达到AVI索引所能容纳的最大大小（4096 段）");
    EXPECT_EQ(recording.Add(), AVIERR_FILEWRITE) << "the failure stays";
    // Closed explicitly because the recording is still in scope while the file is read below.
    // Closing after the failure must still leave a complete, playable file.
    recording.Close();

    EXPECT_EQ(ProbeVideo(path)["nb_read_frames"], std::to_string(frames));
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, frames));
    CheckOpenDml(FileBytes(path), frames, 1);
}

}  // namespace
