// Uploading, listing and deleting pictures over real sockets, behind the real access gate, with the
// real picture library writing into a scratch media directory, against a scratch database.
#include "internal/services/handler/admin/media.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "internal/services/handler/admin/testing/site.h"

namespace {

namespace fs = std::filesystem;
using admin::testing::Body;

// A picture of the given size, as PNG.
std::string Png(int width, int height) {
  // A static local, so libvips is started once per process, however many pictures are made.
  static const bool started = VIPS_INIT("media_test") == 0;
  EXPECT_TRUE(started);
  VipsImage* image = nullptr;
  EXPECT_EQ(vips_black(&image, width, height, "bands", 3, nullptr), 0) << vips_error_buffer();
  void* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(vips_pngsave_buffer(image, &data, &size, nullptr), 0) << vips_error_buffer();
  g_object_unref(image);
  // Copied before g_free releases the buffer that libvips allocated.
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

// One part of a multipart body: field is the form's name for it, filename the name the client
// claims.
struct FilePart {
  std::string field;
  std::string filename;
  std::string bytes;
};

// Builds the multipart body by hand, so that tests can send any name and any bytes. Every part
// declares image/png whatever it holds; the SVG case below is therefore refused despite its
// declared type.
Body Upload(const std::vector<FilePart>& parts) {
  const std::string boundary = "----media-test-boundary";
  std::string bytes;
  for (const FilePart& part : parts) {
    bytes += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.field +
             "\"; filename=\"" + part.filename + "\"\r\nContent-Type: image/png\r\n\r\n" +
             part.bytes + "\r\n";
  }
  // The two dashes after the boundary close the body; without them it would count as cut short.
  bytes += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, bytes};
}

// A whole header line with its CRLF, since PostUpload passes headers on as text.
constexpr const char* kJson = "Accept: application/json\r\n";

// Gives each test its own media directory and its own site writing into it. The destructor's body
// runs before the members are destroyed, so the directory is removed while the site still exists.
class MediaAdminTest : public ::testing::Test {
 protected:
  MediaAdminTest()
      : dir_(fs::temp_directory_path() /
             ("media-admin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))),
        site_(admin::testing::Site::Options{
            .wrapAuth = nullptr, .siteTemplates = true, .publicPages = false, .mediaDir = dir_}) {
    site_.views->Take();
  }
  ~MediaAdminTest() override { fs::remove_all(dir_); }

  // Every name in the media directory, temporary files included.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    std::error_code ec;
    // With the error_code, a directory that does not exist yields an empty set instead of an
    // exception, so tests can ask for the files before anything was stored.
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Posts as the signed-in author. Without headers the request does not ask for JSON and takes the
  // page and redirect branch of the handler.
  http::testing::Response PostUpload(const Body& body, const std::string& headers = "") const {
    return site_.Send("POST", "/admin/media", body, site_.AuthorCookie(), headers);
  }

  // Posts body asking for JSON: the refusal must come back with status and, in its "error", the
  // Russian reason.
  void ExpectJsonRefusal(const Body& body, int status, const std::string& reason) const {
    const auto json = PostUpload(body, kJson);
    EXPECT_EQ(json.status, status);
    EXPECT_EQ(json.Header("Content-Type"), "application/json");
    // Parsing without exceptions: a body that is not JSON gives a discarded value, in which
    // contains finds nothing, so the next check fails and prints the body.
    const auto error = nlohmann::json::parse(json.body, nullptr, false);
    ASSERT_TRUE(error.contains("error")) << json.body;
    EXPECT_NE(std::string(error.at("error")).find(reason), std::string::npos) << json.body;
  }

  // Uploads one picture and returns its address.
  std::string Stored(int width, int height) const {
    // The address looks like "/media/<hash>-300x200.png". "/media/" has 7 characters and the hash
    // 32, so the tests take substr(7) as the file name, substr(7, 32) as the hash and substr(0, 7
    // + 32) as the common start of all the picture's addresses.
    const auto response = PostUpload(Upload({{"file", "a.png", Png(width, height)}}), kJson);
    EXPECT_EQ(response.status, 201) << response.body;
    return nlohmann::json::parse(response.body, nullptr, false).value("url", "");
  }

  static inline std::atomic<int> counter_{0};
  // Must stay declared before site_: members are initialized in this order, and the site's options
  // take the directory.
  fs::path dir_;
  admin::testing::Site site_;
};

// A picture 600 pixels wide gets WebP variants at 360, 480, 560 and its full 600, and a PNG at
// 480. With the original that makes six files.
TEST_F(MediaAdminTest, AnUploadAskedForJsonAnswersThePictureAndItsVariants) {
  const auto response = PostUpload(Upload({{"file", "../../x.png", Png(600, 400)}}), kJson);
  ASSERT_EQ(response.status, 201) << response.body;
  EXPECT_EQ(response.Header("Content-Type"), "application/json");
  const auto json = nlohmann::json::parse(response.body);
  const std::string url = json.at("url");
  ASSERT_TRUE(url.starts_with("/media/") && url.ends_with("-600x400.png")) << url;
  const std::string hash = url.substr(7, 32);
  EXPECT_EQ(json.at("width"), 600);
  EXPECT_EQ(json.at("height"), 400);
  EXPECT_FALSE(json.contains("files"));
  // JSON arrays compare in order, so this also pins the ascending widths that ThumbnailOf relies
  // on to find the smallest WebP.
  EXPECT_EQ(json.at("variants"),
            nlohmann::json::parse(R"([{"url": "/media/)" + hash +
                                  R"(-360.webp", "width": 360, "type": "image/webp"},)"
                                  R"({"url": "/media/)" +
                                  hash +
                                  R"(-480.png", "width": 480, "type": "image/png"},)"
                                  R"({"url": "/media/)" +
                                  hash +
                                  R"(-480.webp", "width": 480, "type": "image/webp"},)"
                                  R"({"url": "/media/)" +
                                  hash +
                                  R"(-560.webp", "width": 560, "type": "image/webp"},)"
                                  R"({"url": "/media/)" +
                                  hash + R"(-600.webp", "width": 600, "type": "image/webp"}])"));
  // The client's name reaches no path: only the hash names the files.
  EXPECT_EQ(Files(),
            (std::set<std::string>{hash + "-600x400.png", hash + "-360.webp", hash + "-480.png",
                                   hash + "-480.webp", hash + "-560.webp", hash + "-600.webp"}));
  // Where the client's "../../x.png" would have landed had it been joined to the media directory.
  EXPECT_FALSE(fs::exists(dir_ / ".." / ".." / "x.png"));

  // Served at once, as an immutable file.
  const auto served = site_.Send("GET", url);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.Header("Content-Type"), "image/png");
  EXPECT_EQ(served.Header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(served.body.size(), fs::file_size(dir_ / url.substr(7)));
}

TEST_F(MediaAdminTest, SeveralFilesAreEachStoredAndListedInTheAnswer) {
  // The middle part has another field name and must be skipped without ending the loop over the
  // parts.
  const auto response = PostUpload(Upload({{"file", "a.png", Png(300, 200)},
                                           {"other", "b.png", Png(100, 100)},
                                           {"file", "c.png", Png(200, 300)}}),
                                   kJson);
  ASSERT_EQ(response.status, 201) << response.body;
  const auto json = nlohmann::json::parse(response.body);
  ASSERT_EQ(json.at("files").size(), 2u);
  // The first picture stands at the top level and again at the head of the list.
  EXPECT_EQ(json.at("files")[0].at("url"), json.at("url"));
  // The third part comes second in the list: the skipped one leaves no gap.
  EXPECT_TRUE(std::string(json.at("files")[1].at("url")).ends_with("-200x300.png"));
  // Two pictures and their full-width WebP files; the part of another name is no upload.
  EXPECT_EQ(Files().size(), 4u);
}

TEST_F(MediaAdminTest, AFormUploadRedirectsToTheMediaPageWithItsNotice) {
  const auto response = PostUpload(Upload({{"file", "a.png", Png(300, 200)}}));
  EXPECT_EQ(response.status, 303);
  EXPECT_EQ(response.Header("Location"), "/admin/media");
  ASSERT_TRUE(response.Header("Set-Cookie").has_value());
  EXPECT_TRUE(response.Header("Set-Cookie")->starts_with("flash=media_uploaded;"));

  // The flash cookie is sent by hand, next to the author's own, as a browser would do when
  // following the redirect.
  const auto page = site_.Send("GET", "/admin/media", std::nullopt,
                               site_.AuthorCookie() + "; flash=media_uploaded");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Изображение загружено"), std::string::npos);
  EXPECT_NE(page.body.find("-300x200.png"), std::string::npos);
  EXPECT_NE(page.body.find("300×200"), std::string::npos);
}

TEST_F(MediaAdminTest, ARefusedFileAnswersItsReasonAndWritesNothing) {
  std::string truncated = Png(600, 400);
  // Half of the file still begins with the PNG signature, so the expected answer is 422 for a
  // damaged picture, not the 415 that the SVG gets.
  truncated.resize(truncated.size() / 2);
  std::string oversized = Png(10, 10);
  // One byte over the picture limit, 26,214,401 in all, yet the whole body stays under the route's
  // 27,262,976. The refusal thus comes from the library and not from the engine.
  oversized.resize((25u << 20) + 1, '\0');
  const struct {
    const char* name;
    Body body;
    int status;
    const char* reason;  // a part of the Russian text
  } cases[] = {
      {"SVG with a script",
       Upload({{"file", "x.svg",
                R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)"}}),
       415, "SVG не принимается"},
      {"PNG cut in half", Upload({{"file", "x.png", truncated}}), 422, "повреждён или обрезан"},
      {"over 25 MiB", Upload({{"file", "x.png", oversized}}), 413, "больше 25 МБ"},
      {"no file part", Upload({{"picture", "x.png", Png(10, 10)}}), 400,
       "Выберите файл изображения"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectJsonRefusal(c.body, c.status, c.reason);

    // The same body without the JSON header: same status and reason, now inside the rendered media
    // page.
    const auto page = PostUpload(c.body);
    EXPECT_EQ(page.status, c.status);
    EXPECT_NE(page.body.find("id=\"media-error\""), std::string::npos);
    EXPECT_NE(page.body.find(c.reason), std::string::npos);
    // Checked after each case, in a directory shared by all of them; Files also sees temporary
    // files, so a half-written upload would show up here.
    EXPECT_EQ(Files(), std::set<std::string>());
  }
}

// The editor shows the reason of a refusal; a body that is no form must not leave it with a bare
// status. Asked without JSON, such a body stays the framework's error, as on every other form.
TEST_F(MediaAdminTest, ABodyThatIsNoFormIsRefusedWithItsReasonWhenJsonIsAsked) {
  // The parts are tiny, so the body stays well under 1 MiB and the 413 can only be about their
  // number. Their field is not "file", but the parser refuses the form before the handler looks at
  // names.
  const std::vector<FilePart> many(1001, FilePart{"note", "n.txt", "x"});
  // In each case ctx.Form() itself fails, before the library is asked for anything. The first
  // three reasons are looked up by "multipart/form-data", which is part of kNotAForm; the last is
  // part of kTooManyFields.
  const struct {
    const char* name;
    Body body;
    int status;
    const char* reason;
  } cases[] = {
      {"the picture's bytes as the body", {"image/png", Png(10, 10)}, 422, "multipart/form-data"},
      {"multipart without a boundary",
       {"multipart/form-data", "--x\r\n"},
       400,
       "multipart/form-data"},
      {"multipart cut short",
       {"multipart/form-data; boundary=b", "--b\r\nContent-Dispo"},
       400,
       "multipart/form-data"},
      {"more fields than a form may have", Upload(many), 413, "слишком много полей"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectJsonRefusal(c.body, c.status, c.reason);

    const auto plain = PostUpload(c.body);
    EXPECT_EQ(plain.status, c.status);
    EXPECT_NE(plain.Header("Content-Type"), "application/json");
  }
  EXPECT_EQ(Files(), std::set<std::string>());
}

TEST_F(MediaAdminTest, OnlyTheUploadRouteTakesLargeBodies) {
  // Over the upload route's own limit: refused before the body is read.
  std::string bytes(26u << 20, 'x');
  // The file alone fills the 26 MiB exactly; the multipart lines around it push the body over the
  // limit.
  const auto upload = PostUpload(Upload({{"file", "x.png", bytes}}), kJson);
  EXPECT_EQ(upload.status, 413);
  EXPECT_EQ(Files(), std::set<std::string>());
  // The article forms keep 4 MiB, the tag forms 16 KiB.
  const struct {
    const char* target;
    // Length of the field's value; "text=" adds five more bytes, so both bodies are over their
    // route's limit.
    std::size_t bytes;
  } others[] = {{"/admin/article/add", (4u << 20) + 1}, {"/admin/tag/add", (16u << 10) + 1}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.target);
    const auto response = site_.Post(other.target, {"application/x-www-form-urlencoded",
                                                    "text=" + std::string(other.bytes, 'a')});
    EXPECT_EQ(response.status, 413);
  }
}

TEST_F(MediaAdminTest, WithoutATokenTheGateRedirectsAndNothingIsWritten) {
  // A valid picture without the author's cookie. Asking for JSON makes no difference: the gate
  // redirects before the upload handler can answer.
  const auto response = site_.Send("POST", "/admin/media",
                                   Upload({{"file", "a.png", Png(300, 200)}}), std::nullopt, kJson);
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.Header("Location"), "/admin/login");
  EXPECT_EQ(Files(), std::set<std::string>());
}

TEST_F(MediaAdminTest, ThePageListsThePicturesNewestFirst) {
  const std::string older = Stored(300, 200);
  // Sets the first original back by an hour, since two uploads in quick succession could have
  // nearly equal times. Its WebP file keeps its own time, so the order must follow the original.
  fs::last_write_time(dir_ / older.substr(7),
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  const std::string newer = Stored(200, 300);
  // Files the store did not write are no pictures.
  std::ofstream(dir_ / ".upload-abc123") << "half";
  std::ofstream(dir_ / "notes.txt") << "text";
  // This name has the full shape of a stored original, 32 characters and a size, so a check of
  // names alone would list it.
  fs::create_symlink("/etc/hostname", dir_ / "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb-10x10.png");
  site_.views->Take();

  EXPECT_EQ(site_.Get("/admin/media").status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/media");
  const tmpl::Value* uploads = page.data.Find("uploads");
  ASSERT_NE(uploads, nullptr);
  // An ASSERT, because the lambda below indexes the list without a check.
  ASSERT_EQ(uploads->AsList().size(), 2u);
  // Describe puts strings in quotes and leaves numbers bare, hence the quotes in the expected
  // addresses but not in the sizes.
  const auto field = [&](std::size_t i, const char* name) {
    return admin::testing::Describe(*uploads->AsList()[i].AsRecord().Find(name));
  };
  EXPECT_EQ(field(0, "URL"), "\"" + newer + "\"");
  EXPECT_EQ(field(1, "URL"), "\"" + older + "\"");
  EXPECT_EQ(field(1, "Width") + "x" + field(1, "Height"), "300x200");
  // Bytes is the size of the original alone, without its variants.
  EXPECT_EQ(field(1, "Bytes"), std::to_string(fs::file_size(dir_ / older.substr(7))));
  // At 300 pixels the picture has only its full-width WebP, so that one is the thumbnail.
  EXPECT_EQ(field(1, "Thumbnail"), "\"" + older.substr(0, 7 + 32) + "-300.webp\"");
}

TEST_F(MediaAdminTest, DeletionAsksFirstNamingTheArticlesThenRemovesEveryFileOfThePicture) {
  const std::string doomed = Stored(600, 400);
  const std::string kept = Stored(300, 200);
  const std::string name = doomed.substr(7);
  // Three ways to refer to a picture: article 1 names the original in its image field, article 2
  // has no image but a variant in its text, and article 3 uses the other picture. Only the first
  // two may be listed, which needs the search by hash and the NULL check in Holds.
  site_.db.Exec(
      "INSERT INTO article (id, url, publish_time, title, text, is_active, image) VALUES "
      "(1, 'cover', '2024-01-02', 'Обложка', 'Текст', true, '" +
      doomed +
      "'),"
      "(2, 'inside', '2024-01-03', 'В тексте', '<p><img src=\"" +
      doomed.substr(0, 7 + 32) +
      "-480.webp\"></p>', true, NULL),"
      "(3, 'other', '2024-01-04', 'Другая', 'Текст', true, '" +
      kept + "')");
  site_.views->Take();

  const auto ask = site_.Get("/admin/media/delete/" + name);
  EXPECT_EQ(ask.status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/media_delete");
  // The handler keeps the order GetAll returns, here with the later article first.
  EXPECT_EQ(admin::testing::Describe(*page.data.Find("articles")),
            R"([(ID: 2, Title: "В тексте"), (ID: 1, Title: "Обложка")])");
  EXPECT_NE(ask.body.find("id=\"media-used\""), std::string::npos);
  // Six files of the 600x400 picture and two of the 300x200 one.
  EXPECT_EQ(Files().size(), 8u);  // asking deletes nothing

  // Has to come before the POST, as Flushed afterwards tells whether the deletion emptied the
  // cache.
  site_.Prime();
  const auto done =
      site_.Post("/admin/media/delete/" + name, {"application/x-www-form-urlencoded", ""});
  EXPECT_EQ(done.status, 302);
  EXPECT_EQ(done.Header("Location"), "/admin/media");
  EXPECT_TRUE(done.Header("Set-Cookie").value_or("").starts_with("flash=media_deleted;"));
  EXPECT_TRUE(site_.Flushed());
  for (const std::string& file : Files())
    EXPECT_FALSE(file.starts_with(name.substr(0, 32))) << file;
  // What is left is the other picture: its original and its WebP file.
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_EQ(site_.Send("GET", doomed).status, 404);
  EXPECT_EQ(site_.Send("GET", kept).status, 200);
}

TEST_F(MediaAdminTest, DeletingWhatIsNotAStoredPictureIsNotFound) {
  const std::string stored = Stored(300, 200);
  const std::string hash = stored.substr(7, 32);
  // The first two carry the hash of a picture that is stored, so matching by hash is not enough:
  // the whole name must be that of an original.
  const std::string targets[] = {
      "/admin/media/delete/" + hash + "-480.webp",     // a variant, not an original
      "/admin/media/delete/" + hash + "-301x200.png",  // no such original
      "/admin/media/delete/..%2F" + stored.substr(7),  // escapes
      "/admin/media/delete/notes.txt",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    site_.Prime();
    EXPECT_EQ(site_.Get(target).status, 404);
    EXPECT_EQ(site_.Post(target, {"application/x-www-form-urlencoded", ""}).status, 404);
    // The 404 is returned before Delete and FlushAll, so a wrong name costs the site none of its
    // cached pages.
    EXPECT_FALSE(site_.Flushed());
  }
  EXPECT_EQ(Files().size(), 2u);
}

}  // namespace
