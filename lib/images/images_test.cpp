/*
 * Runs whole pictures through Store and inspects the files it leaves. Small builders make each
 * upload in memory, some with hand-written EXIF or PNG chunks; ReadBack then reopens the stored
 * files, and FilesIn is compared with NamesOf to catch a missing or extra file. A red marker in
 * the top-left quarter shows which way a picture was turned. libvips must be started before any
 * builder runs, which SetUpTestSuite does.
 */
#include "images/images.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace images {
namespace {

namespace fs = std::filesystem;

// Fixtures are made here with libvips itself, from pixels this file chooses, so that a test can
// say where a colour must end up. Every buffer the savers return is copied into a std::string.

struct Pixels {
  int width;
  int height;
  int bands;  // 3: RGB, 4: RGBA
};

// Red in the top-left quarter, a blue-green gradient elsewhere; alpha (when asked) falls from
// opaque at the left to transparent at the right.
VipsImage* MakeImage(Pixels p) {
  std::vector<unsigned char> data(static_cast<std::size_t>(p.width) * p.height * p.bands);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      unsigned char* px = &data[(static_cast<std::size_t>(y) * p.width + x) * p.bands];
      // Outside the marker red is 0, so IsRed cannot mistake the gradient for it. In a picture
      // 1000 × 600 the marker covers 250 × 150 pixels.
      bool marker = x < p.width / 4 && y < p.height / 4;
      px[0] = marker ? 255 : 0;
      px[1] = marker ? 0 : static_cast<unsigned char>(x * 255 / p.width);
      px[2] = marker ? 0 : static_cast<unsigned char>(255 - y * 255 / p.height);
      // The last column of a picture 700 wide gets 255 - 199 = 56.
      if (p.bands == 4) px[3] = static_cast<unsigned char>(255 - x * 200 / p.width);
    }
  }
  // libvips takes its own copy of the pixels, because the vector is gone when this function
  // returns.
  return vips_image_new_from_memory_copy(data.data(), data.size(), p.width, p.height, p.bands,
                                         VIPS_FORMAT_UCHAR);
}

// The savers allocate their buffer with GLib, so it is released with g_free once copied.
std::string Take(void* data, std::size_t size) {
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

using Saver = std::function<int(VipsImage*, void**, std::size_t*)>;

// Takes over the caller's reference to the image and drops it after saving, so a builder must not
// use the image afterwards.
std::string Save(VipsImage* image, const Saver& save) {
  void* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(save(image, &data, &size), 0) << vips_error_buffer();
  g_object_unref(image);
  return Take(data, size);
}

std::string Jpeg(Pixels p) {
  return Save(MakeImage(p), [](VipsImage* i, void** d, std::size_t* s) {
    return vips_jpegsave_buffer(i, d, s, nullptr);
  });
}
// The same picture as a print workflow's CMYK JPEG (libvips' built-in CMYK profile, embedded).
std::string CmykJpeg(Pixels p) {
  VipsImage* rgb = MakeImage(p);
  // The image came from bare memory, which says nothing of its colours; they are declared sRGB
  // before the profile transform reads them.
  rgb->Type = VIPS_INTERPRETATION_sRGB;
  VipsImage* cmyk = nullptr;
  EXPECT_EQ(
      vips_icc_transform(rgb, &cmyk, "cmyk", "input_profile", "srgb", "embedded", FALSE, nullptr),
      0)
      << vips_error_buffer();
  g_object_unref(rgb);
  return Save(cmyk, [](VipsImage* i, void** d, std::size_t* s) {
    return vips_jpegsave_buffer(i, d, s, nullptr);
  });
}
std::string Png(Pixels p) {
  return Save(MakeImage(p), [](VipsImage* i, void** d, std::size_t* s) {
    return vips_pngsave_buffer(i, d, s, nullptr);
  });
}
// A PNG carrying a text chunk whose value is a path: neither the chunk nor the path may survive.
std::string PngWithTextChunk(Pixels p) {
  VipsImage* image = MakeImage(p);
  // libvips writes a field named in this pattern as a PNG text chunk, here with the keyword Title.
  vips_image_set_string(image, "png-comment-0-Title", "../../x.png");
  return Save(image, [](VipsImage* i, void** d, std::size_t* s) {
    return vips_pngsave_buffer(i, d, s, nullptr);
  });
}
std::string Webp(Pixels p) {
  return Save(MakeImage(p), [](VipsImage* i, void** d, std::size_t* s) {
    return vips_webpsave_buffer(i, d, s, nullptr);
  });
}
std::string Avif(Pixels p) {
  return Save(MakeImage(p), [](VipsImage* i, void** d, std::size_t* s) {
    // Effort 0 is the encoder's quickest setting; these tests need a valid AVIF, not a small one.
    return vips_heifsave_buffer(i, d, s, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "effort",
                                0, nullptr);
  });
}
// An animation of `frames` frames, each p.width × p.height.
std::string AnimatedGif(Pixels p, int frames) {
  VipsImage* frame = MakeImage(p);
  // The same frame is listed several times. The join holds its own references, so the frame can be
  // released straight after.
  std::vector<VipsImage*> copies(frames, frame);
  VipsImage* strip = nullptr;
  EXPECT_EQ(vips_arrayjoin(copies.data(), &strip, frames, "across", 1, nullptr), 0);
  g_object_unref(frame);
  // The frames are stacked in one tall image, and the page height tells the saver where to cut:
  // two frames of 300 rows make a strip of 600.
  vips_image_set_int(strip, VIPS_META_PAGE_HEIGHT, p.height);
  vips_image_set_int(strip, "n-pages", frames);
  return Save(strip, [](VipsImage* i, void** d, std::size_t* s) {
    return vips_gifsave_buffer(i, d, s, nullptr);
  });
}

// --- EXIF written by hand: a little-endian TIFF block with IFD0 (Orientation, a pointer to the
// GPS IFD) and a GPS IFD (latitude reference and latitude), inserted right after the JPEG's SOI.
void Put16(std::string& out, unsigned v) {
  // Low byte first, as the "II" mark at the start of the TIFF block announces.
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// One directory entry is 2 + 2 + 4 + 4 = 12 bytes. The last field holds the value itself when it
// fits in four bytes, otherwise the offset of the value.
void Entry(std::string& out, unsigned tag, unsigned type, std::uint32_t count,
           std::uint32_t value) {
  Put16(out, tag);
  Put16(out, type);
  Put32(out, count);
  Put32(out, value);
}

std::string WithExif(const std::string& jpeg, int orientation) {
  constexpr unsigned kShort = 3, kLong = 4, kAscii = 2, kRational = 5;
  // Offsets count from the start of the TIFF block. A directory of two entries takes 2 + 2 × 12 +
  // 4 = 30 bytes, so the GPS directory starts at 38 and the latitude at 68. Adding an entry moves
  // everything after it.
  constexpr std::uint32_t kIfd0 = 8, kGpsIfd = kIfd0 + 30, kLatitude = kGpsIfd + 30;
  std::string tiff = "II*";
  // Appended on its own because a string built from a literal stops at the first null byte.
  tiff += '\0';
  Put32(tiff, kIfd0);
  Put16(tiff, 2);
  Entry(tiff, 0x0112, kShort, 1, static_cast<std::uint32_t>(orientation));
  Entry(tiff, 0x8825, kLong, 1, kGpsIfd);
  // A next-directory offset of zero ends the chain.
  Put32(tiff, 0);
  Put16(tiff, 2);
  Entry(tiff, 0x0001, kAscii, 2, 'N');  // "N\0" fits the value field
  Entry(tiff, 0x0002, kRational, 3, kLatitude);
  Put32(tiff, 0);
  // Three rationals, each a numerator over 1: 55 degrees, 45 minutes, 21 seconds. Their 24 bytes
  // bring the block to 92.
  for (std::uint32_t part : {55u, 45u, 21u}) {
    Put32(tiff, part);
    Put32(tiff, 1);
  }
  std::string app1 = "\xFF\xE1";
  // The segment length counts its own two bytes, the six of the "Exif" mark and the block, but not
  // the FF E1 marker: 2 + 6 + 92 = 100. JPEG wants it high byte first, unlike the block inside.
  std::size_t length = 2 + 6 + tiff.size();
  app1 += static_cast<char>(length >> 8);
  app1 += static_cast<char>(length & 0xFF);
  app1 += std::string("Exif\0\0", 6);
  app1 += tiff;
  // The first two bytes are the JPEG's start marker, which must stay in front.
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// --- A PNG whose header says 20,000 × 20,000 (1.2 GB of RGB once decoded) in 70 bytes.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}
void PutBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}
void Chunk(std::string& out, std::string_view type, std::string_view data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length before them.
  std::string body = std::string(type) + std::string(data);
  out += body;
  PutBig32(out, Crc32(body));
}
// Width and height are both `side`, and five more bytes complete the 13-byte IHDR. The header is
// well formed, so the declared size is what has to get the picture refused.
std::string PngBomb(std::uint32_t side) {
  std::string png = "\x89PNG\r\n\x1A\n";
  std::string ihdr;
  PutBig32(ihdr, side);
  PutBig32(ihdr, side);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));  // an empty stream
  Chunk(png, "IEND", "");
  return png;
}

// Sniff finds no signature in it and LooksLikeSvg accepts it by its <?xml start. The tests also
// put it behind a PNG signature and hand it straight to libvips.
const char kSvgWithScript[] =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
    "height=\"10\"><script>alert(document.cookie)</script><rect width=\"10\" height=\"10\"/></svg>";

// --- What a stored file holds.
struct Read {
  int width = 0;
  int height = 0;
  int bands = 0;
  // The libvips loader that opened the file, which tells its real format whatever its extension
  // says.
  std::string loader;
  std::vector<std::string>
      metadata;  // fields that could carry what the author did not mean to publish
  bool red_top_right = false;
  bool red_top_left = false;
};

// The thresholds leave room for what lossy compression does to pure red. A point that cannot be
// read counts as not red.
bool IsRed(VipsImage* image, int x, int y) {
  double* values = nullptr;
  int n = 0;
  if (vips_getpoint(image, &values, &n, x, y, nullptr) != 0) return false;
  bool red = n >= 3 && values[0] > 200 && values[1] < 60 && values[2] < 60;
  g_free(values);
  return red;
}

// A file that will not open is reported as a failure and gives an empty Read, so the caller's
// comparisons go on without touching a null image.
Read ReadBack(const fs::path& path) {
  Read read;
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (image == nullptr) {
    ADD_FAILURE() << path << ": " << vips_error_buffer();
    vips_error_clear();
    return read;
  }
  read.width = image->Xsize;
  read.height = image->Ysize;
  read.bands = image->Bands;
  const char* loader = nullptr;
  // The string belongs to the image, so it is copied before the image is released.
  if (vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0) read.loader = loader;
  gchar** fields = vips_image_get_fields(image);
  for (gchar** f = fields; *f != nullptr; ++f) {
    std::string name = *f;
    // An orientation of 1 turns nothing, so it is not counted as metadata left behind.
    if (name.starts_with("exif-") || name.starts_with("png-comment") || name == "xmp-data" ||
        name == "iptc-data" || name == "icc-profile-data" ||
        (name == VIPS_META_ORIENTATION && vips_image_get_orientation(image) != 1)) {
      read.metadata.push_back(name);
    }
  }
  g_strfreev(fields);
  read.red_top_left = IsRed(image, 2, 2);
  // Two pixels in from the edge, in the row used for the left corner. A quarter turn clockwise
  // brings the marker from the top left to here.
  read.red_top_right = IsRed(image, image->Xsize - 3, 2);
  g_object_unref(image);
  return read;
}

std::string LoaderOf(const std::string& type) {
  if (type == "image/jpeg") return "jpegload";
  if (type == "image/png") return "pngload";
  if (type == "image/webp") return "webpload";
  if (type == "image/gif") return "gifload";
  return "heifload";
}

// A missing directory counts as empty, so a refusal passes whether or not the directory was
// created first.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::set<std::string> NamesOf(const Stored& stored) {
  std::set<std::string> names{stored.original};
  for (const auto& v : stored.variants) names.insert(v.name);
  return names;
}

// The process id and the test's name keep tests that run side by side out of each other's
// directory. SetUp only clears the path: Store has to create it.
class ImagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("images_test"), 0); }
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("images_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

struct Accepted {
  std::string label;
  std::string bytes;
  std::string ext;
  // The size expected after orientation: the upload of 1000 × 600 with orientation 6 is listed as
  // 600 × 1000.
  int width, height, bands;
  bool red_top_right;  // where the top-left marker ends up after orientation
  std::string carried =
      "";  // a metadata field the upload has, so that its absence later means something
};

// Checks the fixture, not Store: without it, a builder that failed to embed a field would let the
// "no metadata" checks pass for nothing.
bool Carries(const std::string& bytes, const std::string& field) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) return false;
  bool carries = vips_image_get_typeof(image, field.c_str()) != 0;
  g_object_unref(image);
  return carries;
}

// Each upload is checked at three levels: the Stored that comes back, the exact set of files in
// the directory, and the pixels and fields of every file read back.
TEST_F(ImagesTest, AcceptedPicturesAreStoredWithTheirVariantsAndNoMetadata) {
  const Accepted cases[] = {
      // Orientation 6: the camera was turned, the picture is shown turned a quarter clockwise.
      {"jpeg with GPS and orientation 6", WithExif(Jpeg({1000, 600, 3}), 6), "jpg", 600, 1000, 3,
       true, "exif-ifd3-GPSLatitude"},
      {"jpeg with GPS, upright", WithExif(Jpeg({1000, 600, 3}), 1), "jpg", 1000, 600, 3, false,
       "exif-ifd3-GPSLatitudeRef"},
      {"png with alpha and a text chunk", PngWithTextChunk({700, 500, 4}), "png", 700, 500, 4,
       false, "png-comment-0-Title"},
      {"cmyk jpeg with its profile", CmykJpeg({500, 300, 3}), "jpg", 500, 300, 3, false,
       "icc-profile-data"},
      {"webp", Webp({1000, 500, 3}), "webp", 1000, 500, 3, false},
      {"animated gif keeps its first frame", AnimatedGif({600, 300, 3}, 2), "gif", 600, 300, 3,
       false},
      {"avif, kept as WebP", Avif({800, 600, 3}), "webp", 800, 600, 3, false},
      {"narrower than every variant width", Png({300, 200, 3}), "png", 300, 200, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, because the file set is compared exactly and an earlier upload's
    // files would count as extra.
    fs::remove_all(dir_);
    if (!c.carried.empty()) {
      ASSERT_TRUE(Carries(c.bytes, c.carried)) << c.carried;
    }
    auto stored = Store(c.bytes, dir_);
    ASSERT_TRUE(stored) << stored.error().Text();
    EXPECT_EQ(stored->width, c.width);
    EXPECT_EQ(stored->height, c.height);
    // The ending carries the height after orientation and the stored type, as in "x1000.jpg" for
    // the turned JPEG and "x600.webp" for the AVIF.
    EXPECT_TRUE(stored->original.ends_with("x" + std::to_string(c.height) + "." + c.ext))
        << stored->original;
    // Pages know every name from the original's alone.
    EXPECT_EQ(Describe(stored->original), *stored);
    // Equality also catches a temporary file that was not removed.
    EXPECT_EQ(FilesIn(dir_), NamesOf(*stored));

    Read original = ReadBack(dir_ / stored->original);
    EXPECT_EQ(original.width, c.width);
    EXPECT_EQ(original.height, c.height);
    EXPECT_EQ(original.bands, c.bands);
    EXPECT_EQ(original.red_top_right, c.red_top_right);
    // The marker must be in exactly one of the two corners, so a picture that was not turned, or
    // was turned twice, fails.
    EXPECT_EQ(original.red_top_left, !c.red_top_right);
    EXPECT_EQ(original.metadata, std::vector<std::string>{});
    for (const auto& variant : stored->variants) {
      SCOPED_TRACE(variant.name);
      Read read = ReadBack(dir_ / variant.name);
      EXPECT_EQ(read.width, variant.width);
      EXPECT_EQ(read.height, variant.height);
      // Variants keep the alpha band of a picture that has one.
      EXPECT_EQ(read.bands, c.bands);
      EXPECT_EQ(read.loader, LoaderOf(variant.type));
      EXPECT_EQ(read.metadata, std::vector<std::string>{});
      EXPECT_EQ(read.red_top_right, c.red_top_right);
    }
  }
}

// One upload that Store must refuse, with the code and a piece of the message expected. A case
// that names no limits runs under the defaults.
struct Refused {
  std::string label;
  std::string bytes;
  Errc code;
  std::string message;  // a part of the text the author reads
  Limits limits = {};
};

// The front half keeps the signature, so Sniff still accepts the bytes and the refusal has to come
// from decoding.
std::string FirstHalf(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

// The last case is a run of 0xFF bytes that matches no signature, so its kTooLarge also shows that
// the size is checked before the content.
TEST_F(ImagesTest, RefusedFilesGiveTheirReasonAndWriteNothing) {
  const Refused cases[] = {
      {"svg with a script", kSvgWithScript, Errc::kNotAPicture, "SVG не принимается"},
      {"html", "<!doctype html><script>alert(1)</script>", Errc::kNotAPicture,
       "принимаются JPEG, PNG, WebP, GIF и AVIF"},
      {"empty", "", Errc::kNotAPicture, "не похож на изображение"},
      {"pdf", "%PDF-1.7\n1 0 obj\n", Errc::kNotAPicture, "не похож на изображение"},
      {"tiff", std::string("II*\0\x08\0\0\0", 8), Errc::kNotAPicture, "не похож на изображение"},
      {"heic photo (same container as avif, other brand)",
       std::string("\0\0\0\x18"
                   "ftypheic\0\0\0\0mif1heic",
                   24),
       Errc::kNotAPicture, "не похож на изображение"},
      {"png header forged onto a script", std::string("\x89PNG\r\n\x1A\n") + kSvgWithScript,
       Errc::kUndecodable, "не читается"},
      {"jpeg header forged onto text", "\xFF\xD8\xFF\xE0 not a jpeg", Errc::kUndecodable,
       "не читается"},
      {"truncated jpeg", FirstHalf(Jpeg({800, 600, 3})), Errc::kUndecodable,
       "повреждён или обрезан"},
      {"truncated avif", FirstHalf(Avif({400, 300, 3})), Errc::kUndecodable, "не читается"},
      {"truncated png", FirstHalf(Png({400, 300, 3})), Errc::kUndecodable, "повреждён или обрезан"},
      {"20,000 × 20,000 decompression bomb", PngBomb(20000), Errc::kUndecodable,
       "20\u00A0000 × 20\u00A0000 точек"},
      {"a side over the limit",
       Png({101, 10, 3}),
       Errc::kUndecodable,
       "101 × 10 точек",
       {.max_side = 100}},
      {"pixels over the limit",
       Png({100, 100, 3}),
       Errc::kUndecodable,
       "не больше 12\u00A0000 точек по стороне и 9999 точек всего",
       {.max_pixels = 9999}},
      {"bytes over the limit",
       Png({100, 100, 3}),
       Errc::kTooLarge,
       "Файл больше 100 байт",
       {.max_bytes = 100}},
      {"bytes over the default limit", std::string((25u << 20) + 1, '\xFF'), Errc::kTooLarge,
       "Файл больше 25 МБ"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto stored = Store(c.bytes, dir_, c.limits);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().Code(), make_error_code(c.code));
    EXPECT_NE(stored.error().Text().find(c.message), std::string::npos) << stored.error().Text();
    // The directory is not cleared between cases: each one must leave it as empty as it found it.
    EXPECT_EQ(FilesIn(dir_), std::set<std::string>{});
  }
}

// Store has no parameter for the client's file name: whatever the upload was called
// ("../../x.png"), the only names written are the content's, inside the directory given.
TEST_F(ImagesTest, NamesComeFromTheContentOnly) {
  // One level below dir_, so that a file written to the parent would show up in the listing of
  // dir_.
  fs::path media = dir_ / "media";
  std::string bytes = PngWithTextChunk({500, 400, 4});
  auto stored = Store(bytes, media);
  ASSERT_TRUE(stored) << stored.error().Text();
  EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"media"});
  EXPECT_EQ(FilesIn(media), NamesOf(*stored));
  for (const auto& name : FilesIn(media)) {
    // The first 33 characters are the 32 hash digits and the dash, which the original shares with
    // its variants.
    EXPECT_TRUE(name.starts_with(stored->original.substr(0, 33))) << name;
  }
}

// Once Store has started libvips, its generic loaders recognise only the five formats: SVG (with
// its scripts and external references), TIFF, PDF and ImageMagick's many formats never decode,
// whichever code of the process asks.
TEST_F(ImagesTest, NoOtherLoaderOfLibvipsIsOpen) {
  // This call starts libvips the way the module does, and that closes the other loaders; the
  // checks below depend on it having run.
  ASSERT_TRUE(Store(Png({10, 10, 3}), dir_));
  std::string tiff = Save(MakeImage({10, 10, 3}), [](VipsImage* i, void** d, std::size_t* s) {
    return vips_tiffsave_buffer(i, d, s, nullptr);
  });
  // The third is a complete PPM picture, 10 × 10 × 3 = 300 bytes after its header, so only a
  // closed loader explains a refusal.
  const std::string closed[] = {kSvgWithScript, tiff, "P6\n10 10\n255\n" + std::string(300, 'x')};
  for (const auto& bytes : closed) {
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    EXPECT_EQ(image, nullptr) << bytes.substr(0, 20);
    if (image != nullptr) g_object_unref(image);
    vips_error_clear();
  }
  // The counterpart: an accepted format still opens through the same call, so the nulls above do
  // not come from libvips refusing everything.
  std::string png = Png({10, 10, 3});
  VipsImage* image = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
  EXPECT_NE(image, nullptr);
  if (image != nullptr) g_object_unref(image);
}

// Eight threads race to link the same names. Those that find a name taken must still succeed and
// report the same Stored.
TEST_F(ImagesTest, ConcurrentStoresOfTheSameBytesAllSucceedWithOneSetOfFiles) {
  std::string bytes = Jpeg({1700, 900, 3});
  constexpr int kThreads = 8;
  // Every slot exists before the threads start and each thread writes its own, so the vector needs
  // no lock.
  std::vector<errors::Result<Stored>> results(kThreads, errors::Fail("not run"));
  {
    // A jthread joins when destroyed, so the end of this block waits for all eight before the
    // results are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] { results[i] = Store(bytes, dir_); });
    }
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().Text();
    EXPECT_EQ(*result, *results[0]);
  }
  EXPECT_EQ(FilesIn(dir_), NamesOf(*results[0]));
  for (const auto& variant : results[0]->variants) {
    // Opening each variant and reading its size shows that the racing writers left no broken file.
    EXPECT_EQ(ReadBack(dir_ / variant.name).width, variant.width);
  }
}

// One variant is overwritten with text and the original deleted. A second Store must bring the
// original back and leave the altered variant alone.
TEST_F(ImagesTest, AnExistingNameIsLeftAsItIs) {
  std::string bytes = Png({600, 300, 3});
  auto first = Store(bytes, dir_);
  ASSERT_TRUE(first);
  fs::path variant = dir_ / first->variants.front().name;
  fs::remove(dir_ / first->original);
  { std::ofstream(variant, std::ios::trunc) << "already here"; }
  auto second = Store(bytes, dir_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(FilesIn(dir_), NamesOf(*first));
  std::ifstream in(variant);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "already here");
}

// A plain file stands where the directory should be. Unlike removed permissions, this fails for a
// privileged user as well.
TEST_F(ImagesTest, AnUnwritableDirectoryIsAStorageFailureThatLeavesNothing) {
  fs::create_directories(dir_);
  { std::ofstream(dir_ / "media") << "a file where the directory should be"; }
  auto stored = Store(Png({50, 50, 3}), dir_ / "media");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().Code(), make_error_code(Errc::kStorage));
  EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"media"});
}

// What a crash between writing a temporary and linking it leaves, next to what must stay.
TEST_F(ImagesTest, OnlyStaleTemporariesAreRemoved) {
  using namespace std::chrono_literals;
  // Its name has the exact shape of a temporary, so its type is what must save it.
  fs::create_directories(dir_ / ".upload-dirdir");
  // The ages of 16 and 5 minutes lie on either side of the default limit of 15. The names include
  // a suffix one character too long, a bare prefix and one without the dot.
  const struct {
    std::string name;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      {".upload-Ab3xY9", 1h, true},    {".upload-Zz0000", 16min, true},
      {".upload-q1w2e3", 5min, false},  // another instance may still be writing it
      {".upload-now123", 0s, false},   {"3f2a0b1c2d3e4f5061728394a5b6c7d8-480.webp", 48h, false},
      {".upload-toolong1", 1h, false},  // not a name the writes use
      {".upload-", 1h, false},         {"upload-Ab3xY9", 1h, false},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / c.name) << "bytes";
    // Set after the stream has closed, since writing would bring the time back to now.
    fs::last_write_time(dir_ / c.name, fs::file_time_type::clock::now() - c.age);
  }
  // The link points at a file old enough to go, so code that followed links would remove the link
  // as well.
  fs::create_symlink(dir_ / ".upload-Ab3xY9", dir_ / ".upload-link00");
  fs::last_write_time(dir_ / ".upload-dirdir", fs::file_time_type::clock::now() - 1h);

  // The two rows marked as removed; the link and the directory must not be counted.
  EXPECT_EQ(RemoveStaleTemporaries(dir_), 2u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  // Asks about the link itself: its target is gone by now, and exists would follow it and answer
  // no.
  EXPECT_TRUE(fs::is_symlink(dir_ / ".upload-link00"));
  EXPECT_TRUE(fs::is_directory(dir_ / ".upload-dirdir"));
  // A directory that is not there gives zero rather than an exception.
  EXPECT_EQ(RemoveStaleTemporaries(dir_ / "missing"), 0u);
}

}  // namespace
}  // namespace images
