#include "qorscan_ocr/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "config/exchange_names.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/folder_watch.h"
#include "platform/plain_files.h"
#include "platform/process.h"
#include "qorscan_ocr/recognizer.h"

namespace qocr {

namespace {

// Below this a resolution is taken as missing (JFIF files without units say 1).
constexpr int kMinPlausibleDpi = 70;
constexpr int kDefaultDpi = 300;
// Images from 150 dpi up to below this are scaled up to it before recognition
// (measured on the scan-quality corpus at 200 dpi; see UpscaleFactor).
constexpr int kUpscaleTargetDpi = 300;
constexpr int kLowestUpscaledDpi = 150;
// Below 150 dpi the resolution is believed only for an image no larger, once
// scaled up, than an A3 page at 300 dpi: a 300 dpi page that says 72 (a
// common default) would grow to gigabytes.
constexpr double kMostUpscaledPixels = 3508.0 * 4961.0;
// Area images are small: at 300 dpi no larger than this, at other
// resolutions the same size on paper. A page is far larger.
constexpr int kAreaMaxWidth = 1600;
constexpr int kAreaMaxHeight = 700;
// Hidden temporary texts: "." + text name + ".qocr-<pid>.tmp".
constexpr char kTempMarker[] = ".qocr-";
constexpr char kTempSuffix[] = ".tmp";
// A text that could not be written (a full disk) is tried again after this
// pause, not on every look at the folder.
constexpr std::chrono::seconds kWriteRetryPause{30};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string WithSlash(std::string dir) {
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string SysText(int err) { return strerror(err); }

// Log ----------------------------------------------------------------------

std::mutex g_log_mutex;
std::string g_log_path;

std::string NowText() {
  const platform::LocalTime t = platform::SystemClock().Now();
  char buf[32];
  snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
           t.minute, t.second);
  return buf;
}

// The pages of one PDF, shared out among the workers: each worker that is
// free takes the next page not yet taken; the worker that opened the PDF
// writes its text once every page is read.
struct PdfJob {
  PdfFile pdf;
  std::string name;
  int pages = 0;
  std::atomic<int> next{0};  // the next page to take
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  std::vector<std::string> texts;
  std::vector<ReadResult> results;
  std::set<std::thread::id> readers;

  bool Open() const { return next.load() < pages; }
  // Reads pages until none is left to take.
  void Help(Recognizer& rec, const std::atomic<bool>& stop) {
    for (int i = next++; i < pages; i = next++) {
      std::string text;
      const ReadResult r =
          stop.load() ? ReadResult::kCancelled : rec.ReadPdfPage(pdf, i, name, stop, text);
      std::lock_guard<std::mutex> l(m);
      texts[i] = std::move(text);
      results[i] = r;
      readers.insert(std::this_thread::get_id());
      ++done;
      cv.notify_all();
    }
  }
};

// Work shared between the folder watcher and the workers.
class WorkQueue {
 public:
  // A PDF whose pages the free workers help to read, until Unshare.
  void Share(const std::shared_ptr<PdfJob>& job) {
    std::lock_guard<std::mutex> l(m_);
    jobs_.push_back(job);
    cv_.notify_all();
  }
  void Unshare(const std::shared_ptr<PdfJob>& job) {
    std::lock_guard<std::mutex> l(m_);
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
  }
  // The next work: a shared PDF with pages left (`job`), else an image
  // (`name`). False when the queue is closed and empty.
  bool Pop(std::string& name, std::shared_ptr<PdfJob>& job) {
    std::unique_lock<std::mutex> l(m_);
    job.reset();
    // A PDF's pages go first, so that the one that is being read ends soon.
    auto open_job = [&] {
      for (const auto& j : jobs_)
        if (j->Open()) return j;
      return std::shared_ptr<PdfJob>();
    };
    while (true) {
      if ((job = open_job())) return true;
      if (!q_.empty()) break;
      if (closed_) return false;
      cv_.wait(l);
    }
    name = q_.front();
    q_.pop_front();
    return true;
  }
  void Push(const std::string& name) {
    std::lock_guard<std::mutex> l(m_);
    q_.push_back(name);
    busy_.insert(name);
    cv_.notify_one();
  }
  // False when the queue is closed and empty.
  void Done(const std::string& name) {
    std::lock_guard<std::mutex> l(m_);
    busy_.erase(name);
  }
  // Queued, being read, or waiting for a retry after its text could not be written.
  bool Busy(const std::string& name) {
    std::lock_guard<std::mutex> l(m_);
    if (busy_.count(name)) return true;
    auto it = retry_at_.find(name);
    if (it == retry_at_.end()) return false;
    if (std::chrono::steady_clock::now() < it->second) return true;
    retry_at_.erase(it);
    return false;
  }
  void RetryLater(const std::string& name) {
    std::lock_guard<std::mutex> l(m_);
    retry_at_[name] = std::chrono::steady_clock::now() + kWriteRetryPause;
  }
  bool Idle() {
    std::lock_guard<std::mutex> l(m_);
    return busy_.empty();
  }
  void Close() {
    std::lock_guard<std::mutex> l(m_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> q_;
  std::set<std::string> busy_;  // queued or being read
  std::vector<std::shared_ptr<PdfJob>> jobs_;
  std::map<std::string, std::chrono::steady_clock::time_point> retry_at_;
  bool closed_ = false;
};

// One image, read and answered.
// False when its text could not be written.
bool Answer(const EngineOptions& opt, const std::string& name, ReadResult r, std::string text,
            const std::string& words, std::chrono::steady_clock::time_point start) {
  const std::string path = opt.hot_dir + name;
  if (r == ReadResult::kCancelled) return true;
  if (!platform::PathExists(path)) return true;  // taken away meanwhile: nothing to answer
  if (r == ReadResult::kUnreadable) {
    Log("No se pudo leer la imagen " + path + ": " + text);
    text = "*** QORSCAN-OCR: no se pudo leer la imagen " + name + " (" + text + ") ***\n";
  }
  std::string error;
  const std::string text_name = TextNameFor(name);
  if (!words.empty()) {
    // Beside the page's text in the OCR work folder (the hot folder's parent;
    // with --once, beside the image), written before the text so that it is
    // there when the text is, headed by the image it describes; it only helps
    // the area cut, so a failure is logged and the text goes on.
    const std::string work_dir = opt.once ? opt.hot_dir : opt.hot_dir + "../";
    std::string heading;
    try {
      heading = WordBoxesHeading(platform::RealFileSystem().ReadAll(path));
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (heading.empty() ||
        !WriteTextAtomically(work_dir, WordBoxesBesideImage(name), heading + "\n" + words, error))
      Log("No se pudieron escribir las palabras de " + name + ": " + error);
  }
  if (!WriteTextAtomically(opt.hot_dir, text_name, TextForDisk(text, opt.utf8), error)) {
    Log("No se pudo escribir el texto " + opt.hot_dir + text_name + ": " + error +
        "; se reintentará en " + std::to_string(kWriteRetryPause.count()) + " s");
    return false;
  }
  {
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char buf[64];
    snprintf(buf, sizeof buf, " (%zu caracteres, %.2f s)", text.size(), secs);
    Log("Texto escrito: " + text_name + buf);
  }
  return true;
}

bool ProcessImage(Recognizer& rec, const EngineOptions& opt, const std::string& name,
                  const std::atomic<bool>& stop, WorkQueue& queue) {
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  if (!IsPdfName(name)) {
    std::string words;
    const ReadResult r = rec.Read(opt.hot_dir + name, stop, text,
                                  opt.office_scans ? &words : nullptr, opt.office_scans);
    return Answer(opt, name, r, std::move(text), words, start);
  }
  // A PDF: its pages are shared out among the workers that are free.
  auto job = std::make_shared<PdfJob>();
  job->name = name;
  if (!job->pdf.Open(opt.hot_dir + name, text))
    return Answer(opt, name, ReadResult::kUnreadable, std::move(text), "", start);
  job->pages = job->pdf.pages();
  job->texts.resize(job->pages);
  job->results.resize(job->pages, ReadResult::kCancelled);
  queue.Share(job);
  job->Help(rec, stop);
  {
    std::unique_lock<std::mutex> l(job->m);
    job->cv.wait(l, [&] { return job->done == job->pages; });
  }
  queue.Unshare(job);
  ReadResult r = ReadResult::kText;
  for (int i = 0; i < job->pages && r == ReadResult::kText; ++i) {
    if (job->results[i] != ReadResult::kText) {
      r = job->results[i];
      text = job->texts[i];
    } else {
      if (i > 0) text += "\n";
      text += job->texts[i];
    }
  }
  if (job->pages > 1)
    Log("PDF " + name + ": " + std::to_string(job->pages) + " páginas leídas por " +
        std::to_string(job->readers.size()) + " hilos");
  return Answer(opt, name, r, std::move(text), "", start);
}

}  // namespace

void SetLogPath(const std::string& path) {
  std::lock_guard<std::mutex> l(g_log_mutex);
  g_log_path = path;
}

void Log(const std::string& line) {
  std::lock_guard<std::mutex> l(g_log_mutex);
  if (g_log_path.empty()) return;
  // The TEMP folder may be shared: a planted link is not followed, a FIFO
  // never waited on.
  platform::AppendToLog(
      g_log_path, NowText() + " [" + std::to_string(platform::CurrentPid()) + "] " + line + "\n");
}

bool ParseOptions(const std::vector<std::string>& args, EngineOptions& opt, std::string& error) {
  const std::string env_sesion = platform::GetEnv("OCRSESION");
  const std::string sesion = env_sesion.empty() ? std::string("1") : env_sesion;
  std::string ocr_dir = platform::GetEnv("GS_OCRDIR");
  opt.hot_dir = (ocr_dir.empty() ? std::string() : WithSlash(ocr_dir)) + sesion + "_QORSCAN/";
  opt.utf8 = atoi(platform::GetEnv("OCR_!UTF8").c_str()) != 1;
  {
    const std::string alinea = platform::GetEnv("OCRALINEA");
    opt.office_scans =
        alinea.find_first_not_of(" ") == std::string::npos || atoi(alinea.c_str()) != 0;
  }
  std::string temp = platform::GetEnv("TEMP");
  if (temp.empty()) temp = platform::GetEnv("TMPDIR");
  if (temp.empty()) temp = "/tmp/";
  opt.log_path = WithSlash(temp) + "qorscan-ocr.log";

  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    size_t eq = a.find('=');
    bool has_value = false;
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    auto take = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) {
        error = "falta el valor de la opción " + a;
        return false;
      }
      value = args[++i];
      return true;
    };
    // The value as a whole number from `lo` to `hi`, else `bad` + the value.
    auto take_number = [&](long lo, long hi, const char* bad, int& out) -> bool {
      if (!take()) return false;
      char* end = nullptr;
      const long n = strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != 0 || n < lo || n > hi) {
        error = bad + value;
        return false;
      }
      out = static_cast<int>(n);
      return true;
    };
    if (a == "--dir") {
      if (!take()) return false;
      opt.hot_dir = WithSlash(value);
    } else if (a == "--lang") {
      if (!take()) return false;
      if (value.empty()) {
        error = "la opción --lang necesita al menos un idioma";
        return false;
      }
      opt.langs = value;
    } else if (a == "--threads") {
      if (!take_number(0, 1024, "número de hilos no válido: ", opt.threads)) return false;
    } else if (a == "--poll") {
      if (!take_number(10, 86400000,
                       "pausa entre miradas no válida (de 10 a 86400000 ms): ", opt.poll_ms))
        return false;
    } else if (a == "--log") {
      if (!take()) return false;
      opt.log_path = value;
    } else if (a == "--once" && !has_value) {
      opt.once = true;
    } else {
      error = "opción desconocida: " + args[i];
      return false;
    }
  }
  return true;
}

bool IsImageName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = Upper(name.substr(name.size() - 4));
  return ext == ".JPG" || ext == ".PDF";
}

std::string WordBoxesText(const std::vector<WordBox>& words) {
  std::string out;
  for (const WordBox& w : words) {
    // A word without text would leave its line a column short.
    if (w.text.empty()) continue;
    std::string t = w.text;
    for (char& c : t)
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = '_';
    out += std::to_string(w.x) + " " + std::to_string(w.y) + " " + std::to_string(w.w) + " " +
           std::to_string(w.h) + " " + std::to_string(w.line) + " " + t + " " +
           std::to_string(w.confidence) + "\n";
  }
  return out;
}

std::string TextNameFor(const std::string& image_name) { return TextBesideImage(image_name); }

Layout LayoutFor(const std::string& image_name, int width, int height, int dpi) {
  if (NamesOneArea(image_name)) return Layout::kSingleArea;
  if (NamesAreaMosaic(image_name)) return Layout::kAreaMosaic;
  // Sizes on paper below 300 dpi: a receipt at 72 dpi has fewer pixels than
  // an area at 300.
  const int64_t at = std::clamp(dpi, 1, kDefaultDpi);
  const int64_t most_w = kAreaMaxWidth * at / kDefaultDpi;
  const int64_t most_h = kAreaMaxHeight * at / kDefaultDpi;
  if (width > 0 && height > 0 && width <= most_w && height <= most_h) return Layout::kSingleArea;
  return Layout::kPage;
}

int EffectiveDpi(int xres) { return xres < kMinPlausibleDpi ? kDefaultDpi : xres; }

double UpscaleFactor(int dpi, int width, int height) {
  if (dpi < kMinPlausibleDpi || dpi >= kUpscaleTargetDpi) return 1.0;
  const double factor = static_cast<double>(kUpscaleTargetDpi) / dpi;
  const double pixels = static_cast<double>(width) * height * factor * factor;
  if (dpi < kLowestUpscaledDpi && pixels > kMostUpscaledPixels) return 1.0;
  return factor;
}

namespace {

// A row's pixels: any darker than this is ink; any lighter than `kWhite` is
// white paper.
constexpr int kInk = 128;
constexpr int kWhite = 250;

// Per row of an 8-bit picture: whether it holds ink, and how many of its
// pixels are neither ink nor white paper.
struct RowCounts {
  std::vector<bool> ink;
  std::vector<int> grey;
};
RowCounts CountRows(const unsigned char* gray, int width, int height, size_t stride) {
  RowCounts c{std::vector<bool>(height), std::vector<int>(height)};
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = gray + static_cast<size_t>(y) * stride;
    int dark = 0, light = 0;
    for (int x = 0; x < width; ++x) {
      if (row[x] < kInk) {
        ++dark;
      } else if (row[x] < kWhite) {
        ++light;
      }
    }
    c.ink[y] = dark > 0;
    c.grey[y] = light;
  }
  return c;
}

// Rows [top, bottom) lie on grey noise when their rows without ink hold, as
// a rule, more than 5 mm worth of pixels that are not white (the ringing of
// clean print stays far below).
bool GreyRows(const RowCounts& c, int top, int bottom, int dpi) {
  std::vector<int> free;
  for (int y = top; y < bottom; ++y)
    if (!c.ink[y]) free.push_back(c.grey[y]);
  if (free.empty()) return false;
  std::nth_element(free.begin(), free.begin() + free.size() / 2, free.end());
  return free[free.size() / 2] >= std::max(1, dpi * 5 / 25);
}

}  // namespace

bool GreyBackground(const unsigned char* gray, int width, int height, size_t stride, int dpi) {
  return GreyRows(CountRows(gray, width, height, stride), 0, height, dpi);
}

namespace {

std::vector<MosaicBand> BandsOfRows(const RowCounts& rows, int height, int dpi) {
  const int gap = std::max(4, dpi * 2 / 25);
  const int margin = std::max(1, dpi / 25);
  const std::vector<bool>& ink = rows.ink;
  // The runs of rows between runs of `gap` wholly white rows.
  std::vector<MosaicBand> white_bands;
  int start = -1, run = 0;
  for (int y = 0; y < height; ++y) {
    if (ink[y] || rows.grey[y] > 0) {
      if (start < 0) start = y;
      run = 0;
      continue;
    }
    if (++run == gap && start >= 0) {
      white_bands.push_back({start, y - gap + 1});
      start = -1;
    }
  }
  if (start >= 0) white_bands.push_back({start, height});
  std::vector<MosaicBand> bands;
  for (const MosaicBand& b : white_bands) {
    const bool grey_background = GreyRows(rows, b.top, b.bottom, dpi);
    // Read with the white around it, never into the previous band's rows.
    int top = std::max(bands.empty() ? 0 : bands.back().bottom, b.top - margin);
    const int bottom = std::min(height, b.bottom + margin);
    if (grey_background) {
      // Cut at the middle of every run of `gap` rows without ink: each piece
      // keeps its half of the noisy rows around it.
      int last_ink = -1;
      for (int y = b.top; y < b.bottom; ++y) {
        if (!ink[y]) continue;
        if (last_ink >= 0 && y - last_ink - 1 >= gap) {
          const int cut = (last_ink + 1 + y) / 2;
          bands.push_back({top, cut});
          top = cut;
        }
        last_ink = y;
      }
    }
    bands.push_back({top, bottom});
  }
  return bands;
}

}  // namespace

std::vector<MosaicBand> MosaicBands(const unsigned char* gray, int width, int height, size_t stride,
                                    int dpi) {
  return BandsOfRows(CountRows(gray, width, height, stride), height, dpi);
}

std::vector<MosaicRead> MosaicReading(const unsigned char* gray, int width, int height,
                                      size_t stride, int dpi,
                                      const std::vector<MosaicRows>& separators) {
  const RowCounts rows = CountRows(gray, width, height, stride);
  std::vector<bool> in_separator(height);
  std::vector<MosaicRead> reads;
  for (const MosaicRows& s : separators) {
    const int top = static_cast<int>(std::clamp<int64_t>(s.top, 0, height));
    const int bottom = static_cast<int>(std::clamp<int64_t>(s.top + s.height, top, height));
    if (bottom <= top) continue;
    for (int y = top; y < bottom; ++y) in_separator[y] = true;
    reads.push_back({top, bottom, true});
  }
  for (const MosaicBand& b : BandsOfRows(rows, height, dpi)) {
    bool separator_ink = false, other_ink = false;
    for (int y = b.top; y < b.bottom; ++y)
      if (rows.ink[y]) (in_separator[y] ? separator_ink : other_ink) = true;
    if (!separator_ink) {
      reads.push_back({b.top, b.bottom, false});
      continue;
    }
    // The band's pieces beside the separator, each read when it holds ink.
    int top = -1;
    bool ink = false;
    for (int y = b.top; y <= b.bottom; ++y) {
      const bool outside = y < b.bottom && !in_separator[y];
      if (outside) {
        if (top < 0) top = y;
        ink = ink || rows.ink[y];
        continue;
      }
      if (top >= 0 && ink) reads.push_back({top, y, false});
      top = -1;
      ink = false;
    }
  }
  std::stable_sort(reads.begin(), reads.end(),
                   [](const MosaicRead& a, const MosaicRead& b) { return a.top < b.top; });
  return reads;
}

std::vector<MosaicRows> JpegMosaicSeparators(std::string_view head) {
  std::vector<MosaicRows> separators;
  auto byte = [&head](size_t i) { return static_cast<unsigned char>(head[i]); };
  if (head.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return separators;
  for (size_t i = 2; i + 4 <= head.size();) {
    if (byte(i) != 0xFF) break;
    const unsigned char marker = byte(i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // the image data, or its end
    const size_t length = (static_cast<size_t>(byte(i + 2)) << 8) | byte(i + 3);
    if (length < 2) break;
    if (marker == 0xFE && i + 2 + length <= head.size() &&
        ParseMosaicSeparators(head.substr(i + 4, length - 2), separators))
      return separators;
    i += 2 + length;
  }
  separators.clear();
  return separators;
}

std::string TextForDisk(const std::string& utf8_text, bool utf8) {
  std::string crlf;
  crlf.reserve(utf8_text.size() + utf8_text.size() / 32);
  for (size_t i = 0; i < utf8_text.size(); ++i) {
    char c = utf8_text[i];
    if (c == '\r') {
      crlf += "\r\n";
      if (i + 1 < utf8_text.size() && utf8_text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      crlf += "\r\n";
    } else {
      crlf += c;
    }
  }
  if (utf8) return crlf;

  // A character that Windows-1252 cannot hold (or a broken sequence) becomes "?".
  return platform::Utf8ToCp1252(crlf);
}

// Not the platform's WriteAtomic: the temporary carries this engine's process
// id (a restarted engine removes a dead one's leftovers), stays locked until
// it has its final name, and several workers write at once.
bool WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& data,
                         std::string& error) {
  const std::string temp =
      dir + "." + name + kTempMarker + std::to_string(platform::CurrentPid()) + "-" +
      std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()) % 100000) +
      kTempSuffix;
  const int err = platform::WriteThenRename(temp, dir + name, data);
  if (err != 0) error = SysText(err);
  return err == 0;
}

void RemoveStaleTemporaries(const std::string& dir) {
  std::vector<platform::FolderEntry> entries;
  platform::ReadFolder(dir, entries);
  platform::ProcessRunner& processes = platform::RealProcessRunner();
  for (const platform::FolderEntry& e : entries) {
    const std::string& n = e.name;
    if (!e.regular || n[0] != '.' || n.size() < sizeof kTempSuffix ||
        n.compare(n.size() - strlen(kTempSuffix), std::string::npos, kTempSuffix) != 0)
      continue;
    size_t m = n.rfind(kTempMarker);
    if (m == std::string::npos) continue;
    long pid = atol(n.c_str() + m + strlen(kTempMarker));
    if (pid <= 0 || pid == platform::CurrentPid()) continue;
    // Only a dead engine's leftovers go; a running one may still rename its text.
    if (processes.IsRunning(pid)) continue;
    if (platform::RemoveFile(dir + n)) Log("Texto a medio escribir borrado: " + dir + n);
  }
}

int RunEngine(const EngineOptions& opt_in, const std::atomic<bool>& stop) {
  EngineOptions opt = opt_in;
  SetLogPath(opt.log_path);
  // A setting written as "/srv/OCR/" finds "/srv/ocr/".
  opt.hot_dir = WithSlash(platform::RealFileSystem().Resolve(opt.hot_dir));
  const int threads = opt.threads > 0 ? opt.threads : platform::UsableCpus();
  Log("Inicio del motor OCR: carpeta " + opt.hot_dir + ", idiomas " + opt.langs + ", hilos " +
      std::to_string(threads) + ", texto " + (opt.utf8 ? "UTF-8" : "Windows-1252"));

  if (!platform::PathExists(opt.hot_dir)) {
    const int err = platform::MakeFolder(opt.hot_dir.substr(0, opt.hot_dir.size() - 1), 0775);
    if (err == 0) {
      Log("Carpeta de entrada creada: " + opt.hot_dir);
    } else {
      Log("La carpeta de entrada " + opt.hot_dir +
          " no existe y no se pudo crear: " + SysText(err) + "; se espera a que exista");
    }
  }
  // A dead engine's leftovers go before anything else, also when the engine
  // is stopped as it starts.
  RemoveStaleTemporaries(opt.hot_dir);
  if (stop.load()) {
    Log("Motor OCR detenido por señal");
    return 0;
  }

  // Every worker loads its own Tesseract instance, all at once (loading the
  // languages takes a good part of a second each); no image is taken before
  // all are ready, so a missing language ends the engine at once with a clear line.
  WorkQueue queue;
  std::mutex init_mutex;
  std::condition_variable init_cv;
  int init_done = 0;
  std::string init_error;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      auto rec = std::make_unique<Recognizer>();
      std::string error;
      bool ok = rec->Init(opt.langs, error);
      {
        std::lock_guard<std::mutex> l(init_mutex);
        if (!ok && init_error.empty()) init_error = error;
        ++init_done;
        init_cv.notify_all();
      }
      if (!ok) return;
      std::string name;
      std::shared_ptr<PdfJob> job;
      while (queue.Pop(name, job)) {
        if (job) {
          job->Help(*rec, stop);
          continue;
        }
        if (!stop.load() && !ProcessImage(*rec, opt, name, stop, queue)) queue.RetryLater(name);
        queue.Done(name);
      }
    });
  }
  {
    std::unique_lock<std::mutex> l(init_mutex);
    init_cv.wait(l, [&] { return init_done == threads; });
  }
  if (!init_error.empty()) {
    queue.Close();
    for (std::thread& t : workers) t.join();
    Log("Error al iniciar el motor OCR: " + init_error);
    fprintf(stderr, "qorscan-ocr: %s\n", init_error.c_str());
    return 1;
  }
  Log("Motor OCR listo: " + std::to_string(threads) + " instancias de Tesseract cargadas");

  // Watched from before the first look, so that no image lands unseen.
  platform::FolderWatch watch(opt.hot_dir);
  bool missing_logged = false;
  while (!stop.load()) {
    std::vector<platform::FolderEntry> entries;
    const int err = platform::ReadFolder(opt.hot_dir, entries);
    if (err != 0 && !missing_logged) {
      Log("No se puede leer la carpeta de entrada " + opt.hot_dir + ": " + SysText(err));
      missing_logged = true;
    } else if (err == 0) {
      missing_logged = false;
    }
    std::unordered_set<std::string> upper_names;
    for (const platform::FolderEntry& e : entries) upper_names.insert(Upper(e.name));
    bool queued = false;
    for (const platform::FolderEntry& e : entries) {
      if (!e.regular || !IsImageName(e.name)) continue;
      if (upper_names.count(Upper(TextNameFor(e.name)))) continue;  // already answered
      if (queue.Busy(e.name)) continue;
      // Still being written: another process holds it locked.
      if (!platform::RealFileSystem().IsFree(opt.hot_dir + e.name)) continue;
      queue.Push(e.name);
      queued = true;
    }
    if (opt.once && !queued && queue.Idle()) break;
    // The next look as soon as an image lands (an image that landed since
    // the folder was read wakes it at once), at the latest after poll_ms:
    // folders on network shares give no events. The stop flag is seen
    // within 10 ms.
    const auto next_look =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(opt.poll_ms);
    while (!stop.load()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            next_look - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      if (watch.WaitFor(static_cast<int>(std::min<int64_t>(left, 10)),
                        [](std::string_view name) { return IsImageName(std::string(name)); }))
        break;
    }
  }
  queue.Close();
  for (std::thread& t : workers) t.join();
  Log(stop.load() ? "Motor OCR detenido por señal" : "Motor OCR terminado: no queda trabajo");
  return 0;
}

void EnsureOneOpenMpThread(char** argv) {
  if (platform::GetEnv("OMP_THREAD_LIMIT") == "1") return;
  platform::SetEnv("OMP_THREAD_LIMIT", "1");
  const int err = platform::RestartSelf(argv);
  fprintf(stderr, "%s: no se pudo reiniciar con OMP_THREAD_LIMIT=1: %s\n", argv[0], strerror(err));
}

}  // namespace qocr
