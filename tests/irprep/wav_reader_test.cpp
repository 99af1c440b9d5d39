// The WAVE reader on hand-made images: every accepted encoding, the chunk
// walk, and files built to break it; and on files, which it streams: what a
// read costs, where it stops, and that it gives what the image gives. The
// named images double as the seed corpus of the parseWav fuzz target.

#include "irprep/wav_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <random>

#include "tests/irprep/sparse_wav.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"

namespace tessary {
namespace {

using namespace tessary::testing;
namespace fs = std::filesystem;

// Takes ints so that byte literals can be listed without casts; the low eight bits of each value
// are kept.
Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The mask leaves the 16-bit two's complement pattern of a negative sample: -32768 becomes 0x8000
// and -4096 becomes 0xF000.
Bytes pcm16(std::initializer_list<int> samples) {
  Bytes out;
  for (int s : samples) put16(out, static_cast<std::uint32_t>(s) & 0xFFFF);
  return out;
}

TEST(WavReader, DecodesEachSampleFormat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Integer samples are divided by half their range, so the lowest value gives exactly -1 and the
  // highest stays just below 1. 8-bit samples are unsigned with 128 as zero: 0xFF gives (255 -
  // 128) / 128. Float samples are not clamped, so 10.0 passes through, while NaN and infinity
  // become 0, as they would spread through any later sum. Tag 0xFFFE takes its real encoding from
  // the sub-format, the last argument of fmtChunk.
  const struct {
    const char* name;
    Chunk format;
    Bytes sample;
    float expected;
  } cases[] = {
      {"8-bit middle", fmtChunk(1, 1, 48000, 8), bytesOf({0x80}), 0.0f},
      {"8-bit bottom", fmtChunk(1, 1, 48000, 8), bytesOf({0x00}), -1.0f},
      {"8-bit top", fmtChunk(1, 1, 48000, 8), bytesOf({0xFF}), 127.0f / 128.0f},
      {"16-bit bottom", fmtChunk(1, 1, 48000, 16), bytesOf({0x00, 0x80}), -1.0f},
      {"16-bit top", fmtChunk(1, 1, 48000, 16), bytesOf({0xFF, 0x7F}), 32767.0f / 32768.0f},
      {"16-bit minus one", fmtChunk(1, 1, 48000, 16), bytesOf({0xFF, 0xFF}), -1.0f / 32768.0f},
      {"24-bit bottom", fmtChunk(1, 1, 48000, 24), bytesOf({0x00, 0x00, 0x80}), -1.0f},
      {"24-bit low byte first", fmtChunk(1, 1, 48000, 24), bytesOf({0x01, 0x00, 0x00}), 0x1p-23f},
      {"24-bit minus one", fmtChunk(1, 1, 48000, 24), bytesOf({0xFF, 0xFF, 0xFF}), -0x1p-23f},
      {"24-bit half", fmtChunk(1, 1, 48000, 24), bytesOf({0x00, 0x00, 0x40}), 0.5f},
      {"32-bit bottom", fmtChunk(1, 1, 48000, 32), bytesOf({0, 0, 0, 0x80}), -1.0f},
      {"32-bit quarter", fmtChunk(1, 1, 48000, 32), bytesOf({0, 0, 0, 0x20}), 0.25f},
      {"float half", fmtChunk(3, 1, 48000, 32), bytesOf({0, 0, 0, 0x3F}), 0.5f},
      {"float loud stays", fmtChunk(3, 1, 48000, 32), bytesOf({0, 0, 0x20, 0x41}), 10.0f},
      {"float NaN is silent", fmtChunk(3, 1, 48000, 32), floatFrames({{nan}}), 0.0f},
      {"float infinity is silent", fmtChunk(3, 1, 48000, 32), floatFrames({{-inf}}), 0.0f},
      {"extensible float", fmtChunk(0xFFFE, 1, 48000, 32, 3), bytesOf({0, 0, 0x80, 0xBF}), -1.0f},
      {"extensible PCM", fmtChunk(0xFFFE, 1, 48000, 16, 1), bytesOf({0x00, 0x40}), 0.5f},
  };
  for (const auto& c : cases) {
    DecodedAudio audio;
    ASSERT_TRUE(parseWav(riffImage({c.format, {"data", c.sample}}), audio)) << c.name;
    ASSERT_EQ(audio.channels.size(), 1u) << c.name;
    ASSERT_EQ(audio.channels[0].size(), 1u) << c.name;
    // Exact comparison is possible because the expected values are fractions over powers of two
    // that a float holds without rounding.
    EXPECT_EQ(audio.channels[0][0], c.expected) << c.name;
    EXPECT_EQ(audio.sampleRate, 48000.0) << c.name;
  }
}

// Each refusal with the reason inspectWav gives for it, so the tool's report
// names the one the reader really stops at.
TEST(WavReader, RejectsWhatItCannotPlayAndSaysWhy) {
  using P = WavProblem;
  // Long enough for a whole frame in nearly every case below, so a refusal there comes from the
  // header. With 65535 channels a frame would need 131070 bytes, so the channel count has to be
  // judged before frames are counted.
  const Bytes frames(64, 0x10);
  // The problem expected also fixes the order of the checks. With data before fmt the reader
  // reports the missing format although a fmt chunk follows, because the walk ends at the data
  // chunk. In the last case a frame takes 2 * 3 = 6 bytes and there are 5.
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
    WavProblem problem;
  } cases[] = {
      {"64-bit float", {fmtChunk(3, 1, 48000, 64), {"data", frames}}, P::UnsupportedEncoding},
      {"extensible 64-bit float",
       {fmtChunk(0xFFFE, 1, 48000, 64, 3), {"data", frames}},
       P::UnsupportedEncoding},
      {"a-law", {fmtChunk(6, 1, 8000, 8), {"data", frames}}, P::UnsupportedEncoding},
      {"mu-law", {fmtChunk(7, 1, 8000, 8), {"data", frames}}, P::UnsupportedEncoding},
      {"extensible a-law", {fmtChunk(0xFFFE, 1, 8000, 8, 6), {"data", frames}}, P::UnsupportedEncoding},
      {"extensible without sub-format",
       {fmtChunk(0xFFFE, 1, 48000, 16), {"data", frames}},
       P::UnsupportedEncoding},
      {"12-bit PCM", {fmtChunk(1, 1, 48000, 12), {"data", frames}}, P::UnsupportedEncoding},
      {"16-bit float", {fmtChunk(3, 1, 48000, 16), {"data", frames}}, P::UnsupportedEncoding},
      {"no channels", {fmtChunk(1, 0, 48000, 16), {"data", frames}}, P::BadChannelCount},
      {"seventeen channels", {fmtChunk(1, 17, 48000, 16), {"data", frames}}, P::BadChannelCount},
      {"65535 channels", {fmtChunk(1, 65535, 48000, 16), {"data", frames}}, P::BadChannelCount},
      {"rate 0", {fmtChunk(1, 1, 0, 16), {"data", frames}}, P::NoSampleRate},
      {"data before fmt", {{"data", frames}, fmtChunk(1, 1, 48000, 16)}, P::NoFormatChunk},
      {"no fmt", {{"data", frames}}, P::NoFormatChunk},
      {"short fmt",
       {{"fmt ",
         [] {
           // The basic fmt fields take 16 bytes. With 14 the bit depth is cut off, and the chunk
           // counts as no format at all.
           Bytes b = fmtPayload(1, 1, 48000, 16);
           b.resize(14);
           return b;
         }()},
        {"data", frames}},
       P::NoFormatChunk},
      {"no data", {fmtChunk(1, 1, 48000, 16), {"LIST", Bytes(10, 0)}}, P::NoDataChunk},
      {"less than a frame", {fmtChunk(1, 2, 48000, 24), {"data", Bytes(5, 0)}}, P::NoFrames},
  };
  for (const auto& c : cases) {
    // Both entry points get the same image, so the reason reported belongs to the refusal just
    // seen.
    const Bytes image = riffImage(c.chunks);
    DecodedAudio audio;
    EXPECT_FALSE(parseWav(image, audio)) << c.name;
    WavFormat format;
    EXPECT_EQ(inspectWav(image, format), c.problem) << c.name;
  }
  Bytes aiff = riffImage({fmtChunk(1, 1, 48000, 16), {"data", frames}});
  // Replaces just the leading RIFF mark. The chunks behind it stay valid, so the mark alone
  // decides the result.
  std::memcpy(aiff.data(), "FORM", 4);
  WavFormat format;
  EXPECT_EQ(inspectWav(aiff, format), WavProblem::NotWave);
}

// What the tool reports of a file it can play comes from the same walk.
TEST(WavReader, InspectionGivesTheFormatOfAPlayableImage) {
  WavFormat format;
  // A frame is 3 channels * 3 bytes = 9 bytes, so these 94 bytes hold ten frames and four bytes
  // more.
  const Bytes image = riffImage({fmtChunk(0xFFFE, 3, 96000, 24, 1), {"data", Bytes(9 * 10 + 4, 0)}});
  ASSERT_EQ(inspectWav(image, format), WavProblem::None);
  EXPECT_TRUE(format.extensible);
  // The tag reported is the sub-format, not 0xFFFE; that the file used the extensible form is kept
  // in the separate flag.
  EXPECT_EQ(format.tag, 1);
  EXPECT_EQ(format.channels, 3u);
  EXPECT_EQ(format.sampleRate, 96000u);
  EXPECT_EQ(format.bits, 24u);
  EXPECT_EQ(format.frames, 10u);  // the four bytes beyond the last whole frame are no frame
}

TEST(WavReader, ReadsInterleavedChannelsAndTheRate) {
  DecodedAudio audio;
  // Six samples in three channels make two frames, so channel 0 gets samples 0 and 3, channel 1
  // gets 1 and 4, channel 2 gets 2 and 5.
  ASSERT_TRUE(parseWav(
      riffImage({fmtChunk(1, 3, 44100, 16), {"data", pcm16({1024, 2048, -4096, 8192, 0, -32768})}}), audio));
  EXPECT_EQ(audio.sampleRate, 44100.0);
  ASSERT_EQ(audio.channels.size(), 3u);
  EXPECT_EQ(audio.channels[0], (std::vector<float>{1024 / 32768.0f, 8192 / 32768.0f}));
  EXPECT_EQ(audio.channels[1], (std::vector<float>{2048 / 32768.0f, 0.0f}));
  EXPECT_EQ(audio.channels[2], (std::vector<float>{-4096 / 32768.0f, -1.0f}));
}

TEST(WavReader, WalksChunks) {
  // The same single sample serves every case: 16384 / 32768 = 0.5. A walk that lands on a wrong
  // byte or keeps a wrong format gives another value, rate or channel count.
  const Chunk data{"data", pcm16({16384})};
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
    double rate;
  } cases[] = {
      {"odd chunk and its pad byte", {{"junk", Bytes(3, 0xAA)}, fmtChunk(1, 1, 22050, 16), data}, 22050},
      {"odd fmt chunk",
       {{"fmt ",
         [] {
           // 17 bytes: the extra one has to be ignored and the pad byte after it skipped, or the
           // data header is looked for one byte too early.
           Bytes b = fmtPayload(1, 1, 32000, 16);
           b.push_back(7);
           return b;
         }()},
        data},
       32000},
      {"later fmt overrides",
       {fmtChunk(1, 2, 8000, 8), {"LIST", Bytes(6, 0)}, fmtChunk(1, 1, 96000, 16), data},
       96000},
      {"chunks after data ignored", {fmtChunk(1, 1, 48000, 16), data, {"fmt ", Bytes(3, 0xFF)}}, 48000},
  };
  // In the override case the first fmt would read the two data bytes as one 8-bit stereo frame,
  // which the channel count below would expose. The broken fmt after the data must not be reached.
  for (const auto& c : cases) {
    DecodedAudio audio;
    ASSERT_TRUE(parseWav(riffImage(c.chunks), audio)) << c.name;
    EXPECT_EQ(audio.sampleRate, c.rate) << c.name;
    ASSERT_EQ(audio.channels.size(), 1u) << c.name;
    EXPECT_EQ(audio.channels[0], std::vector<float>{0.5f}) << c.name;
  }
}

// Images that break the walk or the decoder in some way, with what the reader
// must make of them: success with so many frames, or failure.
struct NamedImage {
  // Also the file name of the seed, without its extension, so names have to be unique and usable
  // as file names.
  std::string name;
  Bytes image;
  bool decodes;
  // Frames expected in each channel; 0 where the image is refused.
  std::size_t frames;
};

// The order matters: DamagedImagesStayWithinTheirBytes draws from the first eleven, which are the
// ones that decode. A new image that decodes belongs among them, with the count there raised; a
// refused one belongs after them.
std::vector<NamedImage> namedImages() {
  // 16 bytes: four frames in stereo, two with four channels.
  const Bytes fourFrames = pcm16({1, 2, 3, 4, 5, 6, 7, 8});
  const Chunk stereo16 = fmtChunk(1, 2, 48000, 16);
  // A third value in a chunk is the size its header states, whatever bytes follow. A data chunk
  // that claims too much is cut to what is there: 10 bytes at 4 per frame give 2 frames. A junk
  // chunk that claims too much ends the walk. Its size must not wrap in 32 bits: the junk payload
  // starts at byte 44, and 44 + 0xFFFFFFF0 would wrap to 28, back inside the fmt chunk.
  std::vector<NamedImage> images = {
      {"pcm8", riffImage({fmtChunk(1, 1, 8000, 8), {"data", Bytes{0, 0x80, 0xFF}}}), true, 3},
      {"pcm16_stereo", riffImage({stereo16, {"data", fourFrames}}), true, 4},
      {"pcm24", riffImage({fmtChunk(1, 1, 44100, 24), {"data", Bytes{0, 0, 0x80, 1, 2, 3}}}), true, 2},
      {"pcm32", riffImage({fmtChunk(1, 1, 44100, 32), {"data", Bytes(8, 0x11)}}), true, 2},
      {"float", floatWav({{0.5f, -0.25f, 1.0f}}, 48000), true, 3},
      {"extensible_float", riffImage({fmtChunk(0xFFFE, 2, 96000, 32, 3), {"data", Bytes(16, 0)}}), true, 2},
      {"four_channels", riffImage({fmtChunk(1, 4, 48000, 16), {"data", fourFrames}}), true, 2},
      {"odd_junk_chunk", riffImage({{"junk", Bytes(5, 1)}, stereo16, {"data", fourFrames}}), true, 4},
      {"truncated_data", riffImage({stereo16, {"data", Bytes(10, 1), 1000}}), true, 2},
      {"data_size_max", riffImage({stereo16, {"data", Bytes(9, 1), 0xFFFFFFFF}}), true, 2},
      {"odd_data_at_end", riffImage({fmtChunk(1, 1, 8000, 8), {"data", Bytes(3, 1), {}, false}}), true, 3},
      {"data_smaller_than_frame", riffImage({stereo16, {"data", Bytes(3, 1)}}), false, 0},
      {"junk_size_max", riffImage({stereo16, {"junk", Bytes(4, 0), 0xFFFFFFFF}, {"data", fourFrames}}), false,
       0},
      {"junk_size_near_max", riffImage({stereo16, {"junk", Bytes(4, 0), 0xFFFFFFF0}, {"data", fourFrames}}),
       false, 0},
      {"odd_chunk_at_end", riffImage({stereo16, {"junk", Bytes(3, 0), {}, false}}), false, 0},
      {"fmt_past_end", riffImage({{"fmt ", Bytes(4, 1), 16}}), false, 0},
      {"no_channels", riffImage({fmtChunk(1, 0, 48000, 16), {"data", fourFrames}}), false, 0},
      {"huge_channels", riffImage({fmtChunk(1, 0xFFFF, 48000, 16), {"data", fourFrames}}), false, 0},
      {"header_only", riffImage({}), false, 0},
      {"not_riff",
       [] {
         Bytes b = floatWav({{0.5f}}, 48000);
         b[0] = 'X';
         return b;
       }(),
       false, 0},
      {"not_wave",
       [] {
         Bytes b = floatWav({{0.5f}}, 48000);
         // Bytes 8 to 11 hold the WAVE mark, so this spoils its last letter and leaves RIFF
         // intact.
         b[11] = 'X';
         return b;
       }(),
       false, 0},
  };
  // Every prefix of a valid image shorter than its first chunk header.
  const Bytes valid = riffImage({stereo16, {"data", fourFrames}});
  // The lengths sit around the boundaries: the RIFF header ends at 12 and the first chunk header
  // at 20, while 27 cuts into the fmt payload. None of them reaches a data chunk.
  for (std::size_t length : {0, 1, 4, 11, 12, 19, 20, 27}) {
    images.push_back({"prefix_" + std::to_string(length),
                      Bytes(valid.begin(), valid.begin() + static_cast<long>(length)), false, 0});
  }
  return images;
}

TEST(WavReader, SurvivesHostileImages) {
  for (const NamedImage& c : namedImages()) {
    DecodedAudio audio;
    EXPECT_EQ(parseWav(c.image, audio), c.decodes) << c.name;
    if (c.decodes) {
      // Without this, a reader that returned success with no channels would pass, since the loop
      // after it would have nothing to compare.
      ASSERT_FALSE(audio.channels.empty()) << c.name;
      for (const auto& channel : audio.channels) EXPECT_EQ(channel.size(), c.frames) << c.name;
    }
  }
}

// Random damage to valid images never makes the reader hold more samples than
// the bytes could carry; the sanitizers watch the reads.
TEST(WavReader, DamagedImagesStayWithinTheirBytes) {
  // A fixed seed, so a failing round comes back on the next run.
  std::mt19937 random(20261222);
  const std::vector<NamedImage> images = namedImages();
  for (int round = 0; round < 4000; ++round) {
    // The first eleven named images are those that decode; damage to an already refused one would
    // rarely get past the header.
    Bytes image = images[random() % 11].image;
    const int flips = 1 + static_cast<int>(random() % 4);
    // Overwrites whole bytes with random values. This comes before the cut, since an image cut to
    // nothing would make the modulo divide by zero.
    for (int i = 0; i < flips; ++i) image[random() % image.size()] = static_cast<std::uint8_t>(random());
    // About one round in four also loses its tail, down to any length from nothing to the whole.
    if (random() % 4 == 0) image.resize(random() % (image.size() + 1));
    DecodedAudio audio;
    const bool decoded = parseWav(image, audio);
    std::size_t samples = 0;
    // Checked after a refusal too, so whatever a failed parse leaves in the output has to keep to
    // the same limit.
    for (const auto& channel : audio.channels) {
      EXPECT_EQ(channel.size(), audio.channels[0].size());
      samples += channel.size();
    }
    // The smallest sample takes one byte, so there can be no more samples than bytes. Sizing the
    // output by a damaged length field would break this.
    EXPECT_LE(samples, image.size());
    if (decoded) {
      EXPECT_GT(samples, 0u);
      for (const auto& channel : audio.channels) {
        // Damaged float data can spell NaN or infinity, which the reader has to turn into silence.
        for (float x : channel) ASSERT_TRUE(std::isfinite(x));
      }
    }
  }
}

// Writes the named images as the seed corpus of the parseWav fuzz target,
// into $TESSARY_WAV_SEEDS or else into wav_seeds/ beside this test binary in
// the build tree.
TEST(WavReader, WritesFuzzSeedCorpus) {
  const char* configured = std::getenv("TESSARY_WAV_SEEDS");
  // An empty variable counts as unset. The fallback finds the running binary through /proc, so it
  // needs Linux, and it does not depend on the working directory.
  const fs::path folder = configured && *configured
                              ? fs::path(configured)
                              : fs::read_symlink("/proc/self/exe").parent_path() / "wav_seeds";
  fs::create_directories(folder);
  for (const NamedImage& c : namedImages()) writeBytes((folder / (c.name + ".wav")).string(), c.image);
  // Reads every seed back, so a short or failed write shows here and not later as a poorer corpus.
  // Building the images a second time gives the same bytes, as nothing in them is random.
  for (const NamedImage& c : namedImages()) {
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(readWholeFile((folder / (c.name + ".wav")).string(), back)) << c.name;
    EXPECT_EQ(back, c.image) << c.name;
  }
}

// GoogleTest builds a new fixture object for each test, so the tests do not share a folder.
class WavFile : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }

  TempFolder folder_{"wavfile"};
};

// Ten minutes of 96 kHz, 16 channels, 16 bits: 1.84 GB that only a few
// seconds of can ever be played. Opening it reads one block, and a read of
// so many frames reads those frames and holds two channels of them.
TEST_F(WavFile, AHugeFileCostsWhatIsReadOfIt) {
  constexpr std::uint16_t kChannels = 16;
  constexpr std::uint64_t kFrames = 600ull * 96000;
  // At 32 bytes a frame this comes to about 18 MB, roughly a hundredth of the file.
  constexpr std::uint64_t kWanted = 576004;
  constexpr std::uint64_t kFrameBytes = kChannels * 2;
  std::vector<std::int16_t> first(kChannels);
  // Channel c holds 512 * (c + 1), a different value in every channel, so one that is left out or
  // sent to the wrong side changes the sums below.
  for (std::uint16_t c = 0; c < kChannels; ++c) first[c] = static_cast<std::int16_t>(512 * (c + 1));
  ASSERT_TRUE(writeSparsePcm16(path("huge.wav"), 96000, kChannels, kFrames, first));

  WavStream stream;
  ASSERT_EQ(stream.openFile(path("huge.wav")), WavProblem::None);
  EXPECT_EQ(stream.format().frames, kFrames);
  // 44 bytes of header: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data chunk's own
  // header.
  EXPECT_EQ(stream.sourceBytes(), 44 + kFrames * kFrameBytes);
  EXPECT_LE(stream.bytesRead(), kWavReadBlockBytes) << "the header check reads more than a block";

  std::vector<float> left, right;
  ASSERT_TRUE(stream.readStereo(kWanted, left, right));
  EXPECT_EQ(left.size(), kWanted);
  EXPECT_EQ(right.size(), kWanted);
  // Capacity and not size, because growing the vectors step by step could reserve far more memory
  // than the frames need.
  EXPECT_LE(left.capacity() + right.capacity(), 2 * kWanted) << "room for more than was asked for";
  // The two extra blocks leave room for the header and for a last block that reaches beyond the
  // final frame wanted.
  EXPECT_LE(stream.bytesRead(), kWanted * kFrameBytes + 2 * kWavReadBlockBytes);
  // All sixteen channels reach the two: the even ones to the left, the odd to the right.
  float wantLeft = first[0] * 0x1p-15f;
  float wantRight = first[1] * 0x1p-15f;
  // The first two channels count in full and the later ones by half. In units of 512 / 32768 the
  // left side is 1 + 63 / 2 = 32.5, which is 0.5078125, and the right is 2 + 70 / 2 = 37, which is
  // 0.578125. Floats hold these sums exactly, so the comparison can be exact too.
  for (std::uint16_t c = 2; c < kChannels; ++c) {
    float& target = c % 2 == 0 ? wantLeft : wantRight;
    target = target + 0.5f * (first[c] * 0x1p-15f);
  }
  EXPECT_EQ(left[0], wantLeft);
  EXPECT_EQ(right[0], wantRight);
  // The second frame lies in the hole of the sparse file and so reads as zeros.
  EXPECT_EQ(left[1], 0.0f);
}

// Frames that straddle the reader's blocks (nine bytes each, behind an odd
// chunk) come out of a file as they come out of the same bytes in memory.
TEST_F(WavFile, AFileReadsAsItsImage) {
  // Five frames, 45 bytes, more than the division gives: it drops at most 8 bytes, so the samples
  // run past three full blocks.
  const std::size_t frames = 3 * kWavReadBlockBytes / 9 + 5;
  Bytes samples;
  std::mt19937 random(7);
  for (std::size_t i = 0; i < frames * 9; ++i) samples.push_back(static_cast<std::uint8_t>(random()));
  const Bytes image = riffImage({{"junk", Bytes(3, 0)}, fmtChunk(1, 3, 44100, 24), {"data", samples}});
  writeBytes(path("blocks.wav"), image);

  DecodedAudio whole;
  ASSERT_TRUE(parseWav(image, whole));
  WavStream file;
  ASSERT_EQ(file.openFile(path("blocks.wav")), WavProblem::None);
  std::vector<float> left, right;
  ASSERT_TRUE(file.readStereo(frames, left, right));
  ASSERT_EQ(left.size(), frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // The same fold as with sixteen channels: the third channel joins the left at half, and the
    // right is channel 1 alone. Equality is exact, so the stream has to do the same float
    // arithmetic.
    ASSERT_EQ(left[i], whole.channels[0][i] + 0.5f * whole.channels[2][i]) << i;
    ASSERT_EQ(right[i], whole.channels[1][i]) << i;
  }
  WavStream again;
  std::vector<std::vector<float>> channels;
  ASSERT_EQ(again.openFile(path("blocks.wav")), WavProblem::None);
  // readChannels does not fold, so its result can be compared directly with what parseWav made of
  // the image.
  ASSERT_TRUE(again.readChannels(channels));
  EXPECT_EQ(channels, whole.channels);
}

// A raised stop ends the walk or the read before its next block, and a
// stopped read leaves nothing behind.
TEST_F(WavFile, AStopEndsTheReadBeforeTheNextBlock) {
  // One minute of stereo, about 11.5 MB, of which only the first 1000 frames are noise and the
  // rest is a hole.
  ASSERT_TRUE(writeSparsePcm16(path("long.wav"), 48000, 2, 48000 * 60, pcm16Noise(1000, 2, 3)));
  std::atomic<bool> stop{true};
  {
    // The stream keeps a pointer to the flag, so the flag is declared first and outlives both
    // streams.
    WavStream stream(&stop);
    EXPECT_EQ(stream.openFile(path("long.wav")), WavProblem::Stopped);
    // Zero bytes, so the flag is looked at before the first read and not just between blocks.
    EXPECT_EQ(stream.bytesRead(), 0u);
  }
  stop = false;
  WavStream stream(&stop);
  ASSERT_EQ(stream.openFile(path("long.wav")), WavProblem::None);
  // Bytes already spent on the header, taken off below so that the limit covers the stopped read
  // alone.
  const std::uint64_t opened = stream.bytesRead();
  stop = true;
  // Filled beforehand, so that empty vectors afterwards prove the stopped read cleared them.
  std::vector<float> left{1.0f}, right{1.0f};
  EXPECT_FALSE(stream.readStereo(48000 * 60, left, right));
  EXPECT_TRUE(left.empty() && right.empty());
  EXPECT_LE(stream.bytesRead() - opened, kWavReadBlockBytes);
}

class ReadWholeFile : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }

  TempFolder folder_{"wav"};
};

TEST_F(ReadWholeFile, ReadsRegularFilesAcrossBlocks) {
  Bytes content(40000);
  // The pattern repeats every 256 bytes, so a lost or doubled block might still line up with it;
  // the size check is what notices that.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  writeBytes(path("ir.wav"), content);
  writeBytes(path("empty.wav"), {});
  fs::create_symlink(path("ir.wav"), path("link.wav"));
  const struct {
    const char* name;
    std::size_t size;
  } cases[] = {{"ir.wav", 40000}, {"link.wav", 40000}, {"empty.wav", 0}};
  for (const auto& c : cases) {
    // Leftovers that a read has to replace. Appending to them would give 40003 bytes, or 3 for the
    // empty file.
    std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(readWholeFile(path(c.name), bytes)) << c.name;
    EXPECT_EQ(bytes.size(), c.size) << c.name;
    // An empty file is a success with no bytes, not a failure, and there is no content to compare.
    if (c.size) {
      EXPECT_EQ(bytes, content) << c.name;
    }
  }
}

TEST_F(ReadWholeFile, RefusesWhatIsNotARegularFile) {
  fs::create_directories(path("folder.wav"));
  ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("socket.wav");
  // sun_path is a short fixed array. The strict comparison leaves room for the terminating zero
  // that the copy below includes.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Binding is what creates the socket's entry in the folder, so it has to succeed before the name
  // can be tried.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // The link itself is harmless to open; what counts is the kind of file it leads to, so the check
  // has to follow it.
  fs::create_symlink(path("fifo.wav"), path("fifo_link.wav"));
  fs::create_symlink(path("nowhere.wav"), path("dangling.wav"));

  // Each name is read on a thread of its own, started at once, so a blocked open can be timed. A
  // deferred launch would not run until get was called.
  for (const char* name :
       {"missing.wav", "folder.wav", "fifo.wav", "fifo_link.wav", "socket.wav", "dangling.wav"}) {
    // A FIFO that were opened for reading would wait for a writer forever.
    auto reading = std::async(std::launch::async, [this, name] {
      std::vector<std::uint8_t> bytes{1, 2, 3};
      const bool ok = readWholeFile(path(name), bytes);
      // True for either wrong outcome, a reported success or old bytes left in the output, so one
      // EXPECT_FALSE covers both.
      return ok || !bytes.empty();
    });
    // The wait has a limit, but get below has none, so a blocked reader must be released first or
    // the whole test would hang.
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << " blocked the reader";
      // Release it: a writer lets the blocked open return.
      const int writer = ::open(path("fifo.wav").c_str(), O_WRONLY | O_NONBLOCK);
      // With O_NONBLOCK the open fails when no reader is waiting, hence the check. Closing the
      // writer then gives the reader its end of file.
      if (writer >= 0) ::close(writer);
    }
    EXPECT_FALSE(reading.get()) << name;
  }
  ::close(listener);
}

}  // namespace
}  // namespace tessary
