// Motion-JPEG recordings: screen-like pictures compressed by MjpegEncoder, written by the AVI
// writer, and read back by ffprobe and ffmpeg, GStreamer and MediaInfo, whole, cut off while
// recording, across OpenDML segments and on a disk that fills up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "recording/avi_writer.h"
#include "recording/avifile.h"
#include "recording/mjpeg_encoder.h"
#include "tests/recording/avi_checks.h"
#include "tests/recording/avi_test_support.h"

namespace {

using namespace mjpeg_test;

constexpr uint32_t kMjpg = 0x47504A4D;
constexpr int kQuality = 90;  // the program's
// At quality 90 with 4:2:0 these pictures decode at 30 dB (32 × 24 and 48 × 36, mostly two-pixel
// text strokes) to 44 dB (full HD). At the sizes used here the picture of any other position, with
// its window moved and its colours shifted, or the picture upside down, is 16 dB or less from the
// source. 25 dB lies well clear of both: a wrong, misplaced or flipped picture fails, JPEG's own
// loss does not.
constexpr double kMinPsnr = 25.0;

// ffprobe shows a count of nothing as N/A.
int Count(const std::string& field) {
    return field.empty() || field == "N/A" ? 0 : std::stoi(field);
}

std::vector<uint8_t> EncodePicture(int width, int height, int index) {
    MjpegEncoder encoder;
    std::string error;
    EXPECT_TRUE(encoder.Start(width, height, kQuality, &error)) << error;
    const std::vector<uint8_t> picture = ScreenPicture(width, height, index);
    EXPECT_TRUE(encoder.Encode(picture.data(), ptrdiff_t{4} * width, &error)) << error;
    return {encoder.Data(), encoder.Data() + encoder.Size()};
}

AVISTREAMINFOA MjpegInfo(int width, int height, uint32_t rate) {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = kMjpg;
    info.dwScale = 1;
    info.dwRate = rate;
    info.rcFrame = {0, 0, width, height};
    return info;
}

// What a recording wrote: the JPEG pictures at their positions.
struct Written {
    int width = 0;
    int height = 0;
    uint32_t rate = 10;
    std::vector<int> positions;
    std::vector<std::vector<uint8_t>> jpegs;

    int Positions() const { return positions.empty() ? 0 : positions.back() + 1; }
};

// Opens a Motion-JPEG recording through the calls the recorder makes, or fails the test.
class MjpegRecording {
  public:
    MjpegRecording(const std::string& path, int width, int height, uint32_t rate) {
        m_written.width = width;
        m_written.height = height;
        m_written.rate = rate;
        EXPECT_EQ(AVIFileOpenA(&m_file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK)
            << AVIGetLastError();
        const AVISTREAMINFOA info = MjpegInfo(width, height, rate);
        EXPECT_EQ(AVIFileCreateStreamA(m_file, &m_stream, &info), AVIERR_OK) << AVIGetLastError();
    }
    MjpegRecording(const MjpegRecording&) = delete;
    MjpegRecording& operator=(const MjpegRecording&) = delete;
    ~MjpegRecording() { Close(); }

    // Sets the format and writes picture `position` there.
    HRESULT AddAt(int position) {
        const std::vector<uint8_t> block = FormatBlock(m_written.width, m_written.height);
        HRESULT result = AVIStreamSetFormat(m_stream, position, block.data(),
                                            static_cast<int32_t>(block.size()));
        if (result != AVIERR_OK) return result;
        std::vector<uint8_t> jpeg = EncodePicture(m_written.width, m_written.height, position);
        result =
            AVIStreamWrite(m_stream, position, 1, jpeg.data(), static_cast<int32_t>(jpeg.size()),
                           AVIIF_KEYFRAME, nullptr, nullptr);
        if (result == AVIERR_OK) {
            m_written.positions.push_back(position);
            m_written.jpegs.push_back(std::move(jpeg));
        }
        return result;
    }
    void Close() {
        AVIStreamRelease(m_stream);
        AVIFileRelease(m_file);
        m_stream = nullptr;
        m_file = nullptr;
    }
    PAVISTREAM stream() const { return m_stream; }
    const Written& written() const { return m_written; }

  private:
    PAVIFILE m_file = nullptr;
    PAVISTREAM m_stream = nullptr;
    Written m_written;
};

// Every picture ffmpeg decodes (one per frame written, empty ones left out) is the source picture
// of its position, within JPEG's loss.
void ExpectPicturesDecode(const std::string& path, const Written& written, size_t pictures) {
    const auto decoded = DecodeFrames(path, "bgr24", "", "-vsync passthrough");
    ASSERT_TRUE(decoded) << "ffmpeg could not decode " << path;
    const size_t bytes = size_t{3} * written.width * written.height;
    ASSERT_EQ(decoded->size(), bytes * pictures);
    for (size_t i = 0; i < pictures; ++i) {
        const std::vector<uint8_t> source =
            ToBgr24(ScreenPicture(written.width, written.height, written.positions[i]));
        EXPECT_GE(Psnr(source.data(), decoded->data() + i * bytes, bytes), kMinPsnr)
            << "picture " << i << " at position " << written.positions[i];
    }
}

// Played at the stream's rate, every position has a picture: the one written there, and in a gap
// a copy of a picture next to it (ffmpeg 5.1's constant rate repeats the one before, but at a
// gap's last position already shows the one after; players that go by the times hold the one
// before throughout).
void ExpectPlaysEveryPosition(const std::string& path, const Written& written) {
    const auto decoded = DecodeFrames(path, "bgr24", "", "-vsync cfr");
    ASSERT_TRUE(decoded) << "ffmpeg could not decode " << path;
    const size_t bytes = size_t{3} * written.width * written.height;
    ASSERT_EQ(decoded->size(), bytes * written.Positions());
    auto psnrAgainst = [&](int p, int sourcePosition) {
        const std::vector<uint8_t> source =
            ToBgr24(ScreenPicture(written.width, written.height, sourcePosition));
        return Psnr(source.data(), decoded->data() + p * bytes, bytes);
    };
    size_t before = 0;  // the last picture written at or before the position
    for (int p = 0; p < written.Positions(); ++p) {
        if (before + 1 < written.positions.size() && written.positions[before + 1] <= p) ++before;
        const int previous = written.positions[before];
        if (previous == p) {
            EXPECT_GE(psnrAgainst(p, p), kMinPsnr) << "position " << p;
            continue;
        }
        const int next = written.positions[before + 1];
        EXPECT_GE(std::max(psnrAgainst(p, previous), psnrAgainst(p, next)), kMinPsnr)
            << "position " << p << " in the gap between " << previous << " and " << next;
    }
}

// The header names Motion-JPEG, keeps the format as given, and its buffer size and data rate
// allow for the largest of the first `frames` pictures; the frame chunks hold the pictures
// byte for byte, empty ones in the gaps.
void ExpectStoredAsWritten(const std::vector<uint8_t>& file, const std::vector<Chunk>& top,
                           const Written& written, size_t frames) {
    const Chunk* hdrl = top.at(0).Find("hdrl");
    ASSERT_TRUE(hdrl);
    const uint64_t avih = hdrl->Find("avih")->DataOffset();
    const Chunk* strl = hdrl->Find("strl");
    const uint64_t strh = strl->Find("strh")->DataOffset();
    const Chunk* strf = strl->Find("strf");
    EXPECT_EQ(U32At(file, strh + 4), kMjpg) << "strh fccHandler";
    const std::vector<uint8_t> block = FormatBlock(written.width, written.height);
    ASSERT_EQ(strf->size, block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + strf->DataOffset()));

    size_t largest = 0;
    for (size_t i = 0; i < frames; ++i) largest = std::max(largest, written.jpegs[i].size());
    EXPECT_EQ(U32At(file, strh + 36), largest) << "strh dwSuggestedBufferSize";
    EXPECT_EQ(U32At(file, avih + 28), largest) << "avih dwSuggestedBufferSize";
    const uint64_t chunk = largest + 8 + (largest & 1);
    EXPECT_EQ(U32At(file, avih + 4), chunk * written.rate) << "avih dwMaxBytesPerSec";

    std::vector<const Chunk*> chunks;
    for (const Chunk& riff : top) {
        for (const Chunk* c : FrameChunks(*riff.Find("movi"))) chunks.push_back(c);
    }
    ASSERT_GE(chunks.size(), size_t(written.positions[frames - 1]) + 1);
    size_t next = 0;
    for (size_t p = 0; p <= size_t(written.positions[frames - 1]); ++p) {
        const Chunk& c = *chunks[p];
        EXPECT_EQ(c.id, "00dc") << "position " << p;
        if (next < frames && size_t(written.positions[next]) == p) {
            const std::vector<uint8_t>& jpeg = written.jpegs[next++];
            ASSERT_EQ(c.size, jpeg.size()) << "position " << p;
            EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), file.begin() + c.DataOffset()))
                << "position " << p;
        } else {
            EXPECT_EQ(c.size, 0u) << "position " << p << " lies in a gap";
        }
    }
}

// Every reader plays the finished file: each position in time, the pictures where they were
// written, the gaps holding the picture before them.
void ExpectReadersPlay(const std::string& path, const Written& written) {
    SCOPED_TRACE(path);
    const int positions = written.Positions();
    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["codec_name"], "mjpeg");
    // Baseline with 4:2:0 chroma and full-range colours, as the shots' JPEG copies.
    EXPECT_EQ(probe["pix_fmt"], "yuvj420p");
    EXPECT_EQ(ProbeFields(path, "stream=profile", ProbeCount::kNothing)["profile"], "Baseline");
    EXPECT_EQ(probe["width"], std::to_string(written.width));
    EXPECT_EQ(probe["height"], std::to_string(written.height));
    EXPECT_EQ(probe["nb_frames"], std::to_string(positions));
    EXPECT_EQ(probe["duration_ts"], std::to_string(positions)) << "positions × period";
    EXPECT_EQ(Count(probe["nb_read_frames"]), static_cast<int>(written.positions.size()));
    const std::vector<int64_t> times = PacketTimesOrFail(path);
    EXPECT_EQ(times, std::vector<int64_t>(written.positions.begin(), written.positions.end()))
        << "each picture shows at its own position";
    EXPECT_EQ(ProbeErrors(path), "");
    EXPECT_EQ(DecodeErrors(path), "");
    ExpectPicturesDecode(path, written, written.positions.size());
    ExpectPlaysEveryPosition(path, written);

    std::string error;
    const std::optional<GstPlayback> played = PlayWithGstreamer(path, &error);
    EXPECT_TRUE(played) << "GStreamer could not play it: " << error;
    if (played) {
        EXPECT_EQ(played->frames, static_cast<int64_t>(written.positions.size())) << "GStreamer";
        EXPECT_EQ(played->lastPtsNs, int64_t{written.positions.back()} * 1000000000 / written.rate)
            << "GStreamer: the last picture's time is that of its position";
    }
    EXPECT_EQ(GstreamerDecodeErrors(path), "");

    const std::optional<MediaInfoVideo> info = MediaInfo(path);
    EXPECT_TRUE(info) << "mediainfo could not read it (is it installed?)";
    if (info) {
        EXPECT_EQ(info->frameCount, std::to_string(positions)) << "MediaInfo";
        const double ms = info->durationMs.empty() ? 0 : std::stod(info->durationMs);
        EXPECT_NEAR(ms, 1000.0 * positions / written.rate, 1) << "MediaInfo";
    }
}

struct RecordCase {
    const char* name;
    int width;
    int height;
    uint32_t rate;
    std::vector<int> positions;
    uint64_t segmentLimit = 0;  // 0 for the default
};

std::string CaseName(const ::testing::TestParamInfo<RecordCase>& info) {
    return info.param.name;
}

std::vector<int> Run(int first, int last) {
    std::vector<int> positions;
    for (int i = first; i <= last; ++i) positions.push_back(i);
    return positions;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AviMjpegTest : public SegmentLimitTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(AviMjpegTest, EveryReaderPlaysThePicturesAtTheirPositions) {
    TempDir dir;
    const std::string path = dir.File("mjpeg.avi");
    const RecordCase& c = GetParam();
    AVISetSegmentLimit(c.segmentLimit);
    Written written;
    {
        MjpegRecording recording(path, c.width, c.height, c.rate);
        for (int position : c.positions) {
            ASSERT_EQ(recording.AddAt(position), AVIERR_OK) << AVIGetLastError();
        }
        written = recording.written();
    }
    const bool padded = std::any_of(written.jpegs.begin(), written.jpegs.end(),
                                    [](const auto& jpeg) { return jpeg.size() % 2 == 1; });
    EXPECT_TRUE(padded) << "no picture of an odd size, so no chunk with a pad byte";
    ExpectReadersPlay(path, written);
    const std::vector<uint8_t> file = FileBytes(path);
    if (c.segmentLimit == 0) {
        CheckPlainAvi(file, FormatBlock(c.width, c.height), written.Positions());
    } else {
        EXPECT_GE(CheckOpenDml(file, written.Positions(), c.segmentLimit), 3u);
    }
    ExpectStoredAsWritten(file, ParseRiff(file), written, written.positions.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviMjpegTest,
    ::testing::Values(
        // Odd sizes give odd JPEG sizes too, and so padded chunks; 4:2:0 takes half a block.
        RecordCase{"OddSize", 37, 23, 10, Run(0, 5)},
        RecordCase{"Gaps", 64, 48, 25, {0, 1, 4, 5, 6, 12, 13}},
        // Segments of 96 KiB: the header takes 67 KB of the first, a picture 4 to 6 KB.
        RecordCase{"OpenDmlWithAGap", 160, 120, 10, Joined(Run(0, 30), Run(36, 60)), 96 * 1024}),
    CaseName);

// A copy of the file taken while recording, after a refresh and before the finish, is what a
// killed recording leaves: it plays up to the last refresh, and its header's buffer size then
// allows for the largest picture up to there.
struct CutCase {
    const char* name;
    uint64_t segmentLimit;
};

class AviMjpegCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(AviMjpegCutTest, CopyTakenWhileRecordingPlaysToItsLastRefresh) {
    TempDir dir;
    const std::string path = dir.File("recording.avi");
    const std::string copy = dir.File("killed.avi");
    Written written;
    written.width = 160;
    written.height = 120;
    written.rate = 10;
    std::unique_ptr<avi::AviWriter> writer;
    ASSERT_TRUE(avi::AviWriter::Open(path, &writer).Ok());
    auto now = std::chrono::steady_clock::now();
    writer->SetClock([&] { return now; });
    ASSERT_TRUE(writer
                    ->CreateStream(MjpegInfo(written.width, written.height, written.rate),
                                   GetParam().segmentLimit)
                    .Ok());
    const std::vector<uint8_t> block = FormatBlock(written.width, written.height);
    ASSERT_TRUE(writer->SetFormat(0, block.data(), static_cast<int32_t>(block.size())).Ok());
    // At 10 frames a second the refreshes come with frames 0, 5, 10, ...: of 63 frames, the
    // copy's index lists the first 61.
    constexpr int kFrames = 63, kRefreshed = 61;
    for (int i = 0; i < kFrames; ++i) {
        written.positions.push_back(i);
        written.jpegs.push_back(EncodePicture(written.width, written.height, i));
        const auto& jpeg = written.jpegs.back();
        const avi::Status status =
            writer->WriteFrame(i, jpeg.data(), static_cast<int32_t>(jpeg.size()));
        ASSERT_TRUE(status.Ok()) << "frame " << i << ": " << status.message;
        now += std::chrono::milliseconds(100);
    }
    std::filesystem::copy_file(path, copy);
    ASSERT_TRUE(writer->Finish().Ok());

    {
        SCOPED_TRACE("the copy");
        const std::vector<uint8_t> file = FileBytes(copy);
        const std::vector<Chunk> top = SegmentsAsSized(file);
        if (GetParam().segmentLimit != avi::kDefaultSegmentLimit) {
            EXPECT_GE(top.size(), 3u);
        }
        EXPECT_EQ(CheckIndexSoFar(file, top), static_cast<uint32_t>(kRefreshed));
        ExpectStoredAsWritten(file, top, written, kRefreshed);
        EXPECT_EQ(ProbeErrors(copy), "");
        const int read = Count(ProbeVideo(copy)["nb_read_frames"]);
        EXPECT_GE(read, kRefreshed) << "ffmpeg";
        EXPECT_LE(read, kFrames) << "ffmpeg";
        ExpectPicturesDecode(copy, written, static_cast<size_t>(read));
        std::string error;
        const std::optional<GstPlayback> played = PlayWithGstreamer(copy, &error);
        EXPECT_TRUE(played) << error;
        if (played) {
            EXPECT_EQ(played->frames, kRefreshed) << "GStreamer goes by the index";
        }
        EXPECT_EQ(GstreamerDecodeErrors(copy), "");
        const std::optional<MediaInfoVideo> info = MediaInfo(copy);
        ASSERT_TRUE(info);
        EXPECT_GE(Count(info->frameCount), kRefreshed) << "MediaInfo";
        EXPECT_LE(Count(info->frameCount), kFrames) << "MediaInfo";
    }
    ExpectReadersPlay(path, written);
}

INSTANTIATE_TEST_SUITE_P(Cases, AviMjpegCutTest,
                         ::testing::Values(CutCase{"OneSegment", avi::kDefaultSegmentLimit},
                                           CutCase{"OpenDml", 96 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures of varying sizes fill a small disk: the frames written before it filled stay, and the
// closing indexes find the room set aside for them.
class AviMjpegFullDiskTest : public SegmentLimitTest,
                             public ::testing::WithParamInterface<CutCase> {};

TEST_P(AviMjpegFullDiskTest, KeepsEveryPictureWrittenBeforeTheDiskFilled) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    TmpfsMount disk(dir.File("small"), "size=384k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    AVISetSegmentLimit(GetParam().segmentLimit);
    const std::string path = dir.File("small/full.avi");

    MjpegRecording recording(path, 48, 36, 10);
    HRESULT result = AVIERR_OK;
    // Every seventh position is skipped, as a stalled recorder leaves it.
    for (int i = 0; i < 100000 && result == AVIERR_OK; ++i) {
        if (i % 7 != 6) result = recording.AddAt(i);
    }
    EXPECT_EQ(result, AVIERR_FILEWRITE);
    const std::string reason = "无法写入文件“" + path + "”（No space left on device）";
    EXPECT_EQ(AVIGetLastError(), reason);
    const Written written = recording.written();
    EXPECT_GE(written.positions.size(), 100u);
    recording.Close();
    EXPECT_EQ(AVIGetLastError(), reason) << "finishing the file did not fail";

    ExpectReadersPlay(path, written);
    const std::vector<uint8_t> file = FileBytes(path);
    if (GetParam().segmentLimit == 0) {
        CheckPlainAvi(file, FormatBlock(48, 36), written.Positions());
    } else {
        EXPECT_GE(CheckOpenDml(file, written.Positions(), GetParam().segmentLimit), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AviMjpegFullDiskTest,
                         ::testing::Values(CutCase{"OneSegment", 0}, CutCase{"OpenDml", 96 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// Formats and frames a stream cannot take are refused with the right code and words, and the
// recording goes on.
struct RefusalCase {
    const char* name;
    bool mjpegStream;
    int framesBefore;
    std::function<HRESULT(PAVISTREAM stream)> call;
    HRESULT expected;
    const char* words;  // in the message
};

HRESULT SetFormat(PAVISTREAM stream, int position, const std::vector<uint8_t>& block) {
    return AVIStreamSetFormat(stream, position, block.data(), static_cast<int32_t>(block.size()));
}

// `size` bytes that start as a JPEG picture does, unless `jpeg` is false.
HRESULT WriteBytes(PAVISTREAM stream, int position, int32_t size, bool jpeg = true) {
    std::vector<uint8_t> bytes(std::max(size, 2), 0x80);
    if (jpeg) bytes[0] = 0xFF, bytes[1] = 0xD8;
    return AVIStreamWrite(stream, position, 1, bytes.data(), size, AVIIF_KEYFRAME, nullptr,
                          nullptr);
}

std::vector<uint8_t> Patched(std::vector<uint8_t> block, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return block;
}

class AviMjpegRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

constexpr int kW = 32, kH = 24;

TEST_P(AviMjpegRefusalTest, IsRefusedAndTheRecordingGoesOn) {
    TempDir dir;
    const std::string path = dir.File("refused.avi");
    const RefusalCase& c = GetParam();
    if (c.mjpegStream) {
        MjpegRecording recording(path, kW, kH, 10);
        for (int i = 0; i < c.framesBefore; ++i) ASSERT_EQ(recording.AddAt(i), AVIERR_OK);
        AVIClearLastError();
        EXPECT_EQ(c.call(recording.stream()), c.expected) << AVIGetLastError();
        EXPECT_NE(AVIGetLastError().find(c.words), std::string::npos) << AVIGetLastError();
        const int next = c.framesBefore;
        ASSERT_EQ(recording.AddAt(next), AVIERR_OK) << AVIGetLastError();
        ASSERT_EQ(recording.AddAt(next + 1), AVIERR_OK) << AVIGetLastError();
        const Written written = recording.written();
        recording.Close();
        ExpectPicturesDecode(path, written, written.positions.size());
        CheckPlainAvi(FileBytes(path), FormatBlock(kW, kH), written.Positions());
        return;
    }
    const TestFormat format{kW, kH, 24};
    Recording recording(path, format);
    for (int i = 0; i < c.framesBefore; ++i) ASSERT_EQ(recording.Add(), AVIERR_OK);
    AVIClearLastError();
    EXPECT_EQ(c.call(recording.stream()), c.expected) << AVIGetLastError();
    EXPECT_NE(AVIGetLastError().find(c.words), std::string::npos) << AVIGetLastError();
    ASSERT_EQ(recording.Add(), AVIERR_OK) << AVIGetLastError();
    const int frames = recording.frames();
    recording.Close();
    ExpectDecodesTo(path, format, ExpectedFrames(format, 0, frames));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviMjpegRefusalTest,
    ::testing::Values(
        RefusalCase{"MjpegFormatOnAnUncompressedStream", false, 0,
                    [](PAVISTREAM s) { return SetFormat(s, 0, FormatBlock(kW, kH)); },
                    AVIERR_UNSUPPORTED, "未压缩的视频流不能录制Motion-JPEG帧"},
        RefusalCase{"DibFormatOnAnMjpegStream", true, 0,
                    [](PAVISTREAM s) {
                        return SetFormat(s, 0, TestFormat{kW, kH, 24}.Block());
                    },
                    AVIERR_UNSUPPORTED, "Motion-JPEG视频流不能录制未压缩的帧"},
        RefusalCase{"ThirtyTwoBits", true, 0,
                    [](PAVISTREAM s) {
                        std::vector<uint8_t> block = FormatBlock(kW, kH);
                        block[14] = 32;
                        return SetFormat(s, 0, block);
                    },
                    AVIERR_UNSUPPORTED, "32 位"},
        RefusalCase{
            "WrongImageSize", true, 0,
            [](PAVISTREAM s) { return SetFormat(s, 0, Patched(FormatBlock(kW, kH), 20, 1)); },
            AVIERR_BADFORMAT, "宽×高×3"},
        RefusalCase{"WithAColourTable", true, 0,
                    [](PAVISTREAM s) {
                        std::vector<uint8_t> block = FormatBlock(kW, kH);
                        block.resize(40 + 4 * 16);
                        return SetFormat(s, 0, block);
                    },
                    AVIERR_UNSUPPORTED, "104 字节"},
        RefusalCase{"SizeChangeAfterTheFirstFrame", true, 2,
                    [](PAVISTREAM s) { return SetFormat(s, 2, FormatBlock(kW + 2, kH)); },
                    AVIERR_UNSUPPORTED, "一段录像只能有一种格式"},
        RefusalCase{
            "BadImageSizeAfterTheFirstFrame", true, 1,
            [](PAVISTREAM s) { return SetFormat(s, 1, Patched(FormatBlock(kW, kH), 20, 1)); },
            AVIERR_UNSUPPORTED, "宽×高×3"},
        RefusalCase{"DibFormatAfterTheFirstFrame", true, 1,
                    [](PAVISTREAM s) {
                        return SetFormat(s, 1, TestFormat{kW, kH, 24}.Block());
                    },
                    AVIERR_UNSUPPORTED, "不能录制未压缩的帧"},
        RefusalCase{"EmptyFrame", true, 1, [](PAVISTREAM s) { return WriteBytes(s, 1, 0); },
                    AVIERR_BADPARAM, "第1帧的JPEG数据有 0 字节"},
        // Raw screen pixels given in place of the picture.
        RefusalCase{"NotAJpegPicture", true, 1,
                    [](PAVISTREAM s) { return WriteBytes(s, 1, kW * kH * 4, false); },
                    AVIERR_BADPARAM, "第1帧不是JPEG图像"},
        // Twice the 24-bit size and 64 KiB is the most a picture may take.
        RefusalCase{"FrameTooLarge", true, 1,
                    [](PAVISTREAM s) { return WriteBytes(s, 1, 2 * kW * kH * 3 + 65536 + 1); },
                    AVIERR_BADPARAM, "应在1到 70144 字节之间"}),
    [](const auto& info) { return std::string(info.param.name); });

// A Motion-JPEG recording stopped before its first picture holds nothing to play, and goes.
TEST(AviMjpegEmptyTest, RecordingWithoutAPictureLeavesNoFile) {
    TempDir dir;
    const std::string path = dir.File("empty.avi");
    {
        MjpegRecording recording(path, kW, kH, 10);
        const std::vector<uint8_t> block = FormatBlock(kW, kH);
        ASSERT_EQ(SetFormat(recording.stream(), 0, block), AVIERR_OK);
        EXPECT_TRUE(std::filesystem::exists(path));
        AVIClearLastError();
    }
    EXPECT_EQ(AVIGetLastError(), "");
    EXPECT_TRUE(AVILastFileRemoved());
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
