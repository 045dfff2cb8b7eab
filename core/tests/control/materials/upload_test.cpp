// Whole uploads against the local service: the file checked and hashed, the
// asset and upload created, a ticket's storage address and headers, the PUT
// into the service's own storage, completing, recovery after a failed
// transfer, and the wait for processing on a virtual clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/materials/library.h"
#include "control/materials/transfer.h"
#include "control/materials/upload.h"
#include "kit/clock.h"
#include "kit/crypto.h"
#include "testkit/assets_control.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/closed_port.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"
#include "testkit/zip_bytes.h"

namespace materials_upload_test {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::control::Client;
using namespace quro_core::control::materials;
using quro_test::Fault;
using quro_test::message_of;
using quro_test::one_entry_zip;

// Ends a send failure's message when the upload was still open and has been aborted. Tests append
// it to the specific reason, so its absence from an expected text also says that no abort was
// reported.
constexpr const char* kAborted = "；未提交的上传已取消，可重新上传";
// The counterpart for an upload that had already moved on, or whose processing failed: nothing was
// cancelled, and the user is sent to the asset's card instead.
constexpr const char* kCheckCard = "；若后台处理已完成，可在素材卡片点击恢复版本";
// Expected for paths that are no regular file: FilesRefusedBeforeAnythingIsSent gets it for a
// folder and for a named pipe, although both names end in .png.
constexpr const char* kRefusedFile = "请选择不超过 64 MiB 的 PNG、JPEG、PDF、MP4、PPTX 或课件文件夹";

// A clock whose sleeps move it `step` at a time, so a wait of 900 s takes a
// few looks instead of 900.
class SteppingClock final : public quro_core::kit::Clock {
 public:
  // The step is fixed for the clock's life. MaterialUpload uses 1 s so that the waiting texts
  // count 0, 1, 2; the timeout test uses 60 s so that 900 s pass in 900 / 60 = 15 sleeps.
  explicit SteppingClock(std::chrono::seconds step) : step_(step) {}
  quro_core::kit::MonotonicTime now() const override { return clock_.now(); }
  quro_core::kit::WallTime wall() const override { return clock_.wall(); }
  // The requested span is ignored: each call counts one sleep and advances virtual time by step_,
  // without blocking the test. The number of sleeps therefore depends on the step and not on how
  // long the caller asked to wait.
  void sleep(std::chrono::nanoseconds) override {
    ++sleeps;
    clock_.advance(step_);
  }
  std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const override {
    return quro_core::kit::look_again(span);
  }
  // Public so that tests can read how many pauses a wait took. An upload that is ready at its
  // third look has slept twice.
  int sleeps = 0;

 private:
  quro_core::kit::VirtualClock clock_;
  std::chrono::seconds step_;
};

// Only the eight signature bytes are PNG; the rest is filler, enough for a check of the file's
// leading bytes but not for decoding a picture. `size` must be at least 8, since size - 8 is
// unsigned and would wrap to a huge length.
std::string png_bytes(std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1A\n", 8);
  bytes += quro_test::pattern_bytes(size - 8, 7);
  return bytes;
}

// Gives each test one teacher client on virtual time, with a fresh tenant and course. clock_ is
// declared before teacher_ and so is destroyed after it, which matters because the client is given
// only a pointer to the clock.
class MaterialUpload : public quro_test::ServiceFixture {
 protected:
  // The base setup runs first because member_of and the service come from that fixture. The client
  // is created last, once the options hold the stepping clock; hence teacher_ is an optional.
  void SetUp() override {
    ServiceFixture::SetUp();
    assets_.reset();
    quro_core::control::ClientOptions options;
    options.clock = &clock_;
    teacher_ = member_of(tenant_, options);
  }

  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / name;
    quro_test::write_file(path, bytes);
    return path;
  }

  // The whole path: send, then wait until processing ends, giving the finished asset. send() below
  // stops once the upload has been completed, which leaves the looks at its state to poll_file.
  quro_core::Result<Asset> upload(const std::filesystem::path& path) {
    return teacher_->upload_file(tenant_, course_, path, cancel_, transfer_, record_text());
  }
  quro_core::Result<Sent> send(const std::filesystem::path& path) {
    return teacher_->send_file(tenant_, course_, path, cancel_, transfer_, record_text());
  }
  // Copies each text, since a string_view need not outlive the callback. Texts pile up in texts_
  // over all uploads of a test, so a test that compares them after several uploads has to clear
  // the vector in between.
  UploadProgress record_text() {
    return [this](std::string_view text) { texts_.emplace_back(text); };
  }

  // Starts with a slash, as the recorded requests and the fault paths do. Sent::upload_path has no
  // leading slash, so the two cannot be compared directly.
  std::string root() const { return "/asset-api/v1/tenants/" + tenant_ + "/"; }
  // EXPECT_EQ does not stop the test, so an empty list still reaches the return. Null is given
  // back then instead of indexing past the end; with several uploads the check fails and the first
  // is returned.
  json only_upload() {
    const json uploads = assets_.state(tenant_)["uploads"];
    EXPECT_EQ(uploads.size(), 1u);
    return uploads.empty() ? json() : uploads[0];
  }

  SteppingClock clock_{1s};
  quro_test::AssetsControl assets_{service().url()};
  quro_test::TempDir folder_;
  std::string tenant_ = quro_test::new_tenant();
  std::string course_ = quro_test::new_tenant();
  std::optional<Client> teacher_;
  // Shared by upload() and send(). It is never reset between calls, so once a test sets it, later
  // uploads of that test are cancelled too until it is cleared.
  std::atomic<bool> cancel_{false};
  Transfer transfer_;
  std::vector<std::string> texts_;
};

TEST_F(MaterialUpload, APictureGoesThroughStorageAndComesBackReady) {
  const std::string bytes = png_bytes(200'000);
  const Asset asset = upload(file("黑板.png", bytes)).value();
  EXPECT_EQ(asset.name, "黑板.png");
  EXPECT_EQ(asset.kind, "image");
  EXPECT_TRUE(asset.current_version_id);
  EXPECT_EQ(texts_, (std::vector<std::string>{"正在校验素材…", "正在上传素材…", "正在确认上传…", "上传完成，服务器正在处理…",
                                              "排队等待服务器处理…（已等待 0 秒）", "素材已保存到课程素材库"}));
  EXPECT_EQ(transfer_.bytes(), (std::pair<std::uint64_t, std::uint64_t>{bytes.size(), bytes.size()}));
  // The first look finds the upload queued and reports 0 seconds waited; after one sleep the
  // second look finds it ready.
  EXPECT_EQ(clock_.sleeps, 1);

  json stored = only_upload();
  const std::string digest = quro_core::kit::sha256_hex(bytes);
  EXPECT_EQ(stored["sha256"], digest);
  EXPECT_EQ(stored["stored"]["sha256"], digest);
  EXPECT_EQ(stored["stored"]["headers"]["content-length"], std::to_string(bytes.size()));
  EXPECT_EQ(stored["stored"]["headers"]["content-type"], "image/png");
  // Storage is reached through the ticket alone: the teacher's session must not travel to it. The
  // recorded PUT is checked for the same below.
  EXPECT_FALSE(stored["stored"]["headers"].contains("authorization"));
  EXPECT_EQ(stored["completeParts"], json::array({json{{"partNumber", 1}, {"bytes", bytes.size()}, {"sha256", digest}}}));

  // Bodies are compared as raw text, so the order of the fields and the lack of spaces are fixed
  // here as well as the values.
  EXPECT_EQ(control().requests(root() + "assets").front().body,
            R"({"courseId":")" + course_ + R"(","name":"黑板.png","kind":"image"})");
  // The size travels as a quoted decimal string, "200000", not as a JSON number. The digest is
  // that of the whole file, so it must be known before the upload is created.
  EXPECT_EQ(control().requests(root() + "uploads").front().body,
            R"({"assetId":")" + asset.id + R"(","fileName":"黑板.png","bytes":")" + std::to_string(bytes.size()) +
                R"(","declaredMime":"image/png","sha256":")" + digest + R"("})");
  const auto puts = control().requests("/storage/assets/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_FALSE(puts[0].authorization);
  EXPECT_FALSE(puts[0].idempotency_key);
}

TEST_F(MaterialUpload, APresentationReportsItsConversion) {
  // Each look takes the next state: sealing at 0 s, converting at 1 s and 2 s, ready at 3 s. That
  // gives the three waiting texts below, and none for the last look.
  assets_.script(json{{"states", {"sealing", "converting", "converting", "ready"}}});
  const Asset asset = upload(file("第一课.pptx", one_entry_zip("ppt/presentation.xml"))).value();
  // A presentation's asset name drops the extension, unlike the picture's, while the upload itself
  // keeps the full file name.
  EXPECT_EQ(asset.name, "第一课");
  EXPECT_EQ(texts_, (std::vector<std::string>{"正在校验素材…", "正在上传素材…", "正在确认上传…", "上传完成，正在转换 PPT…",
                                              "排队等待服务器处理…（已等待 0 秒）", "正在转换 PPT…（已等待 1 秒）",
                                              "正在转换 PPT…（已等待 2 秒）", "PPT 已转换并保存到课程素材库"}));
  json stored = only_upload();
  EXPECT_EQ(stored["fileName"], "第一课.pptx");
  EXPECT_EQ(stored["declaredMime"], "application/vnd.openxmlformats-officedocument.presentationml.presentation");
}

TEST_F(MaterialUpload, OtherKindsWaitQuietlyWhileProcessing) {
  assets_.script(json{{"states", {"transcoding", "transcoding", "ready"}}});
  // The literal is split after \x18 because the f of ftyp is a hex digit and would be read into
  // the escape. The length 12 is given because the leading zero bytes would otherwise end the
  // string at once.
  ASSERT_TRUE(upload(file("clip.mp4", std::string("\0\0\0\x18" "ftypisom", 12) + std::string(500, 'v'))));
  EXPECT_EQ(texts_, (std::vector<std::string>{"正在校验素材…", "正在上传素材…", "正在确认上传…", "上传完成，服务器正在处理…",
                                              "素材已保存到课程素材库"}));
  // Two transcoding looks, each followed by a sleep, then ready. The wait went on although no text
  // was reported for it.
  EXPECT_EQ(clock_.sleeps, 2);
}

TEST_F(MaterialUpload, LooksAtTheUploadUntilItEnds) {
  // send() does not look at the state, so all three are left for the polls: uploading reads as
  // Waiting, sealing as Sealing, and rejected becomes an error instead of a Polled value.
  assets_.script(json{{"states", {"uploading", "sealing", "rejected"}}});
  const Sent sent = send(file("a.pdf", "%PDF-1.4 tiny")).value();
  EXPECT_EQ(sent.kind, "pdf");
  EXPECT_EQ(sent.upload_path, "asset-api/v1/tenants/" + tenant_ + "/uploads/" + only_upload()["id"].get<std::string>());
  EXPECT_EQ(teacher_->poll_file(tenant_, sent).value(), Polled{Polled::Waiting{}});
  EXPECT_EQ(teacher_->poll_file(tenant_, sent).value(), Polled{Polled::Sealing{}});
  EXPECT_EQ(message_of(teacher_->poll_file(tenant_, sent)), "PDF处理未完成：rejected");
}

TEST_F(MaterialUpload, AFailedConversionEndsTheWait) {
  // The known failure code is turned into advice for the user, with the code itself kept in
  // brackets at the end.
  assets_.script(json{{"states", {"sealing", "failed"}}, {"failureCode", "PPTX2H5_CORRUPT"}});
  EXPECT_EQ(message_of(upload(file("坏.pptx", one_entry_zip("ppt/presentation.xml")))),
            std::string("PPT 转换未完成：PPT 文件已损坏，请在 PowerPoint 中重新保存后再上传（PPTX2H5_CORRUPT）") + kCheckCard);
}

// A long check fails one upload among many by its file name: the others
// must go the plain way and end ready.
TEST_F(MaterialUpload, AScriptForOneFileLeavesTheOthersAlone) {
  assets_.script(json{{"states", {"failed"}}, {"failureCode", "PPTX2H5_CORRUPT"}, {"fileName", "坏.pptx"}});
  // One upload goes before the failing one and one after it, so the script is shown to match by
  // name and not by turn. The last is a presentation too, which rules out a match by kind.
  EXPECT_TRUE(upload(file("好.png", png_bytes(64))));
  EXPECT_EQ(message_of(upload(file("坏.pptx", one_entry_zip("ppt/presentation.xml")))),
            std::string("PPT 转换未完成：PPT 文件已损坏，请在 PowerPoint 中重新保存后再上传（PPTX2H5_CORRUPT）") + kCheckCard);
  EXPECT_TRUE(upload(file("好.pptx", one_entry_zip("ppt/presentation.xml"))));
}

// The library's cards show a stored video's or PDF's poster: a picture the
// card can decode, not a few marker bytes.
TEST_F(MaterialUpload, AStoredVideoOrPdfHasAPictureForItsCard) {
  const std::pair<std::string, std::string> stored[] = {
      {"clip.mp4", std::string("\0\0\0\x18" "ftypisom", 12) + std::string(500, 'v')},
      {"a.pdf", "%PDF-1.4 tiny"},
  };
  for (const auto& [name, bytes] : stored) {
    const Asset asset = upload(file(name, bytes)).value();
    const auto thumbnails = teacher_->material_thumbnails(tenant_, course_, std::vector{asset}).value();
    ASSERT_EQ(thumbnails.size(), 1u) << name;
    ASSERT_TRUE(thumbnails[0].second) << name;
    // These are the eight bytes of the PNG signature. The poster is a PNG even though the uploads
    // are a video and a PDF.
    EXPECT_TRUE(thumbnails[0].second->starts_with("\x89PNG\r\n\x1a\n")) << name;
  }
}

TEST_F(MaterialUpload, GivesUpWaitingAfter900Seconds) {
  SteppingClock slow(60s);
  quro_core::control::ClientOptions options;
  options.clock = &slow;
  Client patient = member_of(tenant_, options);
  // The only state never ends the wait, so just the time limit can. It has to answer all fifteen
  // looks.
  assets_.script(json{{"states", {"converting"}}});
  EXPECT_EQ(message_of(patient.upload_file(tenant_, course_, file("a.png", png_bytes(64)), cancel_, transfer_, {})),
            "处理仍在后台进行，稍后刷新素材库即可看到");
  // Looks at 0, 60, ..., 840 seconds; the 900th ends the wait.
  EXPECT_EQ(slow.sleeps, 15);

  cancel_ = false;
  assets_.script(json{{"states", {"converting"}}});
  int looks = 0;
  Client impatient = member_of(tenant_, options);
  const auto result = impatient.upload_file(tenant_, course_, file("b.png", png_bytes(64)), cancel_, transfer_,
                                            [&](std::string_view text) {
                                              // The comma keeps both effects under the `if`. This
                                              // text comes after the upload was completed, so the
                                              // cancel can only end the waiting: the message says
                                              // that the file is still being processed, and
                                              // neither kUploadCancelled nor kAborted appears.
                                              if (text == "上传完成，服务器正在处理…") ++looks, cancel_ = true;
                                            });
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(message_of(result), "已取消等待，文件仍在后台处理，稍后刷新素材库即可看到");
}

TEST_F(MaterialUpload, FilesRefusedBeforeAnythingIsSent) {
  const std::filesystem::path big = folder_ / "big.png";
  const std::filesystem::path edge = folder_ / "edge.bin";
  quro_test::write_file(big, "");
  quro_test::write_file(edge, "");
  // Growing the file by resize gives the exact length, filled with zeros, without building 64 MiB
  // in memory. One byte over the limit must fail on size alone, before any progress text.
  std::filesystem::resize_file(big, kMaxUploadBytes + 1);
  std::filesystem::resize_file(edge, kMaxUploadBytes);
  std::filesystem::create_directory(folder_ / "folder.png");
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here. The
  // refusal has to come without such a wait, or the test would hang.
  ASSERT_EQ(::mkfifo((folder_ / "pipe.png").c_str(), 0600), 0);
  const struct {
    std::filesystem::path path;
    const char* message;
    bool progressed;
  } cases[] = {
      {file("empty.png", ""), "这是一个空文件（0 字节），没有可上传的内容", false},
      {folder_ / "folder.png", kRefusedFile, false},
      {folder_ / "pipe.png", kRefusedFile, false},
      {big, "文件有 64.1 MiB，超过了单个素材 64 MiB 的上限", false},
      {file("letter.pdf", "Dear teacher, ..."), "文件名是 .pdf，但内容不是 PDF 文件（可能已损坏，或只是改了扩展名）", true},
      {folder_ / "missing.png", "无法打开所选文件", false},
      // Exactly 64 MiB passes the size check; its zeros are no known kind.
      {edge, "当前云端上传支持 PNG/JPEG/PDF/MP4（H.264/AAC）和 PPTX", true},
      {file("slides.pptx", png_bytes(100)), "PPTX 文件已损坏，请在 PowerPoint 中重新保存后再上传", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    texts_.clear();
    EXPECT_EQ(message_of(send(c.path)), c.message);
    // `progressed` tells the two stages apart: a bad size, a path that is no regular file or a
    // failed open is refused before any text, while a refusal over the content comes after
    // checking has been reported.
    EXPECT_EQ(!texts_.empty(), c.progressed);
  }
  cancel_ = true;
  texts_.clear();
  // With the flag already set, the cancel wins over the missing file: the same path gave an open
  // error in the table above.
  EXPECT_EQ(message_of(send(folder_ / "missing.png")), kUploadCancelled);
  EXPECT_TRUE(texts_.empty());
  // Covers every case above at once: no asset or upload may be created for a file that is refused
  // locally.
  EXPECT_TRUE(control().requests("/asset-api/").empty());
}

TEST(MaterialUploadSize, RefusalsSayWhatIsWrongWithTheSize) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const struct {
    std::uint64_t size;
    std::optional<std::string> refusal;
  } cases[] = {
      {0, "这是一个空文件（0 字节），没有可上传的内容"},
      {1, std::nullopt},
      {kMaxUploadBytes, std::nullopt},
      // Rounded up: one byte over never reads as the limit itself.
      {kMaxUploadBytes + 1, "文件有 64.1 MiB，超过了单个素材 64 MiB 的上限"},
      {70 * kMiB, "文件有 70.0 MiB，超过了单个素材 64 MiB 的上限"},
      {70 * kMiB + kMiB / 2, "文件有 70.5 MiB，超过了单个素材 64 MiB 的上限"},
      {3 * 1024 * kMiB, "文件有 3072.0 MiB，超过了单个素材 64 MiB 的上限"},
      // A size no product may overflow on.
      {std::numeric_limits<std::uint64_t>::max(), "文件有 17592186044416.0 MiB，超过了单个素材 64 MiB 的上限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The shown size is rounded up to a tenth of a MiB: 67108865 bytes is just over 64 and reads
    // 64.1, while 70.5 is exact and stays. The largest value is one byte short of 2^64, and 2^64 /
    // 2^20 is 17592186044416. Scaling by ten before dividing would overflow there.
    EXPECT_EQ(quro_core::control::materials::size_refusal(c.size), c.refusal);
  }
}

TEST_F(MaterialUpload, FailedTransfersAbortTheOpenUpload) {
  const std::filesystem::path picture = file("p.png", png_bytes(1000));

  assets_.script(json{{"ticketUrl", "https://"}});
  EXPECT_EQ(message_of(send(picture)), std::string("文件链接无效") + kAborted);
  // Every send opens a new upload, so the last in the list belongs to the call just made.
  EXPECT_EQ(assets_.state(tenant_)["uploads"].back()["state"], "aborted");

  const struct {
    const char* name;
    json script;
    std::optional<Fault> fault;
    std::string message;
  } cases[] = {
      {"storage refuses", json::object(), Fault("/storage/assets/").method("PUT").status(403).message("签名过期"),
       std::string("文件上传失败（HTTP 403）") + kAborted},
      {"localhost storage", json{{"ticketUrl", "http://localhost:1/x"}}, std::nullopt,
       std::string("文件传输必须使用 HTTPS") + kAborted},
      {"a header storage does not take", json{{"ticketHeaders", json::array({json{{"name", "Host"}, {"value", "x"}}})}},
       std::nullopt, std::string("文件请求包含不支持的请求头") + kAborted},
      {"no header list", json{{"ticketHeaders", nullptr}}, std::nullopt, std::string("文件请求头格式错误") + kAborted},
      // A length that is not the file's would misframe the streamed body.
      {"a content-length that lies",
       json{{"ticketHeaders", json::array({json{{"name", "Content-Length"}, {"value", "999"}}})}}, std::nullopt,
       std::string("上传凭证格式错误") + kAborted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    assets_.script(c.script);
    // Without this the 403 from the first case would stay in place for the later ones. The script
    // is replaced in the same way, so each case sees only its own settings.
    control().clear_faults();
    if (c.fault) control().add_fault(*c.fault);
    EXPECT_EQ(message_of(send(picture)), c.message);
    const json last = assets_.state(tenant_)["uploads"].back();
    EXPECT_EQ(last["state"], "aborted");
    if (std::string(c.name) != "storage refuses") {
      // In these cases the ticket itself is refused, so no byte may have reached storage. The
      // first case is left out because there the PUT is really sent and storage answers it.
      EXPECT_TRUE(last["stored"].is_null());
    }
  }
}

TEST_F(MaterialUpload, TicketsWithoutItemsAndUploadsNoLongerOpen) {
  const std::filesystem::path picture = file("p.png", png_bytes(1000));
  // The ticket answer is canned once the upload is open: the tickets path
  // is only known then, so the fault matches every ticket of the tenant.
  control().add_fault(Fault(root() + "uploads/").method("POST").times(1).status(200).body(R"({"items":[]})"));
  // The canned answer is used once, so the requests that follow the ticket, the abort among them,
  // get the service's own answers.
  EXPECT_EQ(message_of(send(picture)), std::string("上传凭证格式错误") + kAborted);

  // When the upload has moved on, nothing is aborted.
  control().add_fault(Fault("/storage/assets/").method("PUT").times(1).status(500));
  // After the failed PUT the client looks at the upload again before deciding on an abort. This
  // answer claims that it is already sealing, so the client must leave it alone.
  control().add_fault(Fault(root() + "uploads/").method("GET").times(1).status(200).body(
      R"({"id":"u","state":"sealing","revision":"3"})"));
  EXPECT_EQ(message_of(send(picture)), std::string("文件上传失败（HTTP 500）") + kCheckCard);
  // The service's own record never changed; only the canned answer said sealing. Had an abort been
  // sent, this would read aborted.
  EXPECT_EQ(assets_.state(tenant_)["uploads"].back()["state"], "uploading");

  // Storage that does not answer at all.
  quro_test::ClosedPort closed;
  // No HTTP status exists when the connection fails, so the message differs from the 403 and 500
  // ones. The upload is still open and is aborted all the same.
  assets_.script(json{{"ticketUrl", closed.url() + "part"}});
  EXPECT_EQ(message_of(send(picture)), std::string("文件上传未完成；可以刷新素材库后重试") + kAborted);
}

TEST_F(MaterialUpload, TheTicketsOwnContentLengthAndMissingConfirmedParts) {
  const std::string bytes = png_bytes(5000);
  // A length that equals the file's is accepted, unlike the 999 in the test above. The progress is
  // scripted with a number where the parts would be listed, so no confirmed part can be read from
  // it.
  assets_.script(json{{"ticketHeaders", json::array({json{{"name", "Content-Length"}, {"value", std::to_string(bytes.size())}},
                                                     json{{"name", "x-oss-meta-Course"}, {"value", "c1"}}})},
                      {"progress", json{{"parts", 1}}}});
  ASSERT_TRUE(send(file("p.png", bytes)));
  json stored = only_upload();
  EXPECT_EQ(stored["stored"]["headers"]["content-length"], std::to_string(bytes.size()));
  EXPECT_EQ(stored["stored"]["headers"]["x-oss-meta-course"], "c1");
  // The scripted ticket names no content type, and the client adds none of its own.
  EXPECT_FALSE(stored["stored"]["headers"].contains("content-type"));
  EXPECT_EQ(stored["stored"]["bytes"], bytes.size());
  EXPECT_TRUE(stored["completeParts"].is_null());
  // Completing is the last request of a send. Without confirmed parts it passes null instead of
  // making up a list; the first upload test shows the list that is sent otherwise. The revision is
  // a string.
  EXPECT_EQ(control().requests(root() + "uploads/").back().body, R"({"expectedRevision":"1","parts":null})");
}

TEST_F(MaterialUpload, CancelDuringTheTransferAbortsAfterThePut) {
  const std::string bytes = png_bytes(3000);
  const auto result = teacher_->send_file(tenant_, course_, file("p.png", bytes), cancel_, transfer_,
                                          [&](std::string_view text) {
                                            // The flag is set just before the PUT starts. The
                                            // transfer is not cut short: all 3000 bytes arrive and
                                            // are counted, and only then is the cancel acted on
                                            // and the upload aborted.
                                            if (text == "正在上传素材…") cancel_ = true;
                                          });
  EXPECT_EQ(message_of(result), std::string(kUploadCancelled) + kAborted);
  json stored = only_upload();
  EXPECT_EQ(stored["state"], "aborted");
  EXPECT_EQ(stored["stored"]["bytes"], bytes.size());
  EXPECT_EQ(transfer_.bytes().first, bytes.size());
}

TEST_F(MaterialUpload, TheDigestTellsApartFilesOfOneName) {
  ASSERT_TRUE(send(file("same.png", png_bytes(100))));
  ASSERT_TRUE(send(file("same.png", png_bytes(101))));
  const auto creations = control().requests(root() + "assets");
  ASSERT_EQ(creations.size(), 2u);
  EXPECT_EQ(creations[0].body, creations[1].body);
  // Both creations have the same body, as the name and kind agree, so only the key can separate
  // them. With equal keys the second file could be taken for a repeat of the first request and
  // share its asset.
  EXPECT_NE(creations[0].idempotency_key, creations[1].idempotency_key);
}

}  // namespace materials_upload_test

namespace materials_upload_test {

// A service started with a presentation package turns every presentation
// upload into that package: the version is a web package whose original is
// the folder zipped.
TEST(MaterialUploadConversion, APresentationBecomesTheServicesPackage) {
  quro_test::TempDir package;
  quro_test::write_file(package.path() / "index.html", "<!doctype html><title>演示</title>");
  quro_test::write_file(package.path() / "deck.js", "window.quro.connect({pages: 3});");
  // The package is a start argument, so this test runs a service of its own and does by hand what
  // the fixture does elsewhere: mint a session, join the tenant as teacher, create the client and
  // install the session. The package files must be written before this line.
  quro_test::TestService service({"--presentation-package", package.path().string()});
  quro_test::ServiceControl control(service.url());
  const quro_test::MintedSession minted = control.mint_session();
  const std::string tenant = quro_test::new_tenant();
  quro_test::CatalogControl(service.url()).join(minted.subject, tenant, "teacher");
  quro_test::TempDir folder;
  quro_core::control::ClientOptions options;
  // Keeps the client's login files in the test's temporary folder.
  options.login_folder = folder.path() / "login";
  auto teacher = quro_core::control::Client::create(service.url(), std::move(options)).value();
  // The expiry is counted from the client's own clock, so the session is an hour from ending by
  // the same time the client goes by.
  ASSERT_TRUE(teacher.install(quro_test::session_from(minted, teacher.clock().wall() + std::chrono::hours(1))));

  const std::filesystem::path pptx = folder.path() / "春天.pptx";
  quro_test::write_file(pptx, one_entry_zip("ppt/presentation.xml"));
  std::atomic<bool> cancel{false};
  Transfer transfer;
  const std::string course = quro_test::new_tenant();
  const Asset asset = teacher.upload_file(tenant, course, pptx, cancel, transfer, [](std::string_view) {}).value();
  EXPECT_EQ(asset.kind, "presentation");
  const auto original = teacher.material_original(tenant, course, asset);
  ASSERT_TRUE(original) << original.error();
  // The asset is still a presentation to the library; only its original is a web package. The two
  // kinds differ on purpose in this test.
  EXPECT_EQ(original->first["kind"], "web_package");
  EXPECT_TRUE(original->second.starts_with("PK\x03\x04"));
  EXPECT_NE(original->second.find("index.html"), std::string::npos);
  // Finding the script's text in the raw archive also requires the entry to be stored
  // uncompressed; deflated, it would not show up as plain bytes.
  EXPECT_NE(original->second.find("window.quro.connect"), std::string::npos);
  EXPECT_EQ(original->first["sha256"], quro_core::kit::sha256_hex(original->second));
}

TEST(MaterialUploadConversion, APackageWithoutAnIndexStopsTheServiceAtStart) {
  quro_test::TempDir package;
  quro_test::write_file(package.path() / "deck.js", "");
  // The package has a script but no index.html. The failure must come from the constructor, before
  // any client could connect.
  EXPECT_THROW(quro_test::TestService({"--presentation-package", package.path().string()}), std::runtime_error);
}

}  // namespace materials_upload_test
