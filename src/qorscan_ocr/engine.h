// The hot-folder OCR engine: watches one folder and writes, for every
// "<base>.jpg" or "<base>.pdf" that has no "<base>.txt" yet, the recognised
// text of all its pages as "<base>.txt" beside it, complete when it appears.
// Several images are read at once, one Tesseract instance per worker thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "config/exchange_names.h"

namespace qocr {

struct EngineOptions {
  std::string hot_dir;            // watched folder, with trailing "/"
  std::string langs = "spa+cat";  // Tesseract languages, first one preferred
  int threads = 0;                // workers; 0 = one per CPU of the affinity mask
  bool utf8 = true;               // false: texts in Windows-1252 (OCR_!UTF8 = 1)
  bool once = false;              // end when the folder has nothing left to read
  int poll_ms = 100;              // longest pause between two looks at the folder
                                  // (an image landing in it ends the pause)
  std::string log_path;           // the engine's own log
  // OCRALINEA not 0: page word boxes are written for the area cut, and
  // images below 300 dpi are scaled up before recognition.
  bool office_scans = true;
};

// Options from the environment that the server exports from its settings
// (GS_OCRDIR, OCRSESION, OCR_!UTF8, OCRALINEA, TEMP), then from the command line
// (--dir, --lang, --threads, --poll, --once, --log). False with a Spanish message in
// `error` for an argument it does not know.
bool ParseOptions(const std::vector<std::string>& args, EngineOptions& opt, std::string& error);

// True for a name the engine reads: ends in ".jpg" or ".pdf", any case.
bool IsImageName(const std::string& name);
// "<base>.txt" for "<base>.jpg": the last four characters replaced.
std::string TextNameFor(const std::string& image_name);

// How an image is laid out, which decides Tesseract's page segmentation.
enum class Layout { kPage, kAreaMosaic, kSingleArea };
// An image of `width` x `height` pixels at `dpi` not named as an area or a
// mosaic is an area when it is no larger than 1600 x 700 pixels at 300 dpi
// or more, and no larger on paper than that (5.3 x 2.3 in) below.
Layout LayoutFor(const std::string& image_name, int width, int height, int dpi = 300);

// The resolution to tell Tesseract: the image's own, or 300 dpi when it has
// none or an implausibly low one.
int EffectiveDpi(int xres);

// Small print of office scans below 300 dpi reads about as well as at 300
// when the image is scaled up before recognition: the factor for an image
// of `width` x `height` pixels at `dpi` (1 = read as it is). Below 150 dpi
// (receipts of 72 to 150 dpi, 3 mm print a few pixels high) the resolution
// is often a default that is not true: such an image is scaled up only when
// it is no larger then than an A3 page at 300 dpi.
double UpscaleFactor(int dpi, int width, int height);

// The rows of an area mosaic read one band at a time: bands of a few lines
// split at 2 mm without ink, so that small print reads as it does in an area
// alone. A band whose background is white is split where a run of 2 mm is
// wholly white; one on the grey, noisy background of an office scan's crop
// is split at the middle of each run of 2 mm without ink, so that a crop's
// lines and the separator below it are read apart. Each band is read with
// up to 1 mm of the white around it (Tesseract misreads a line that touches
// the image's edge). `gray` holds `height` rows of `width` 8-bit pixels,
// `stride` bytes apart.
struct MosaicBand {
  int top = 0, bottom = 0;  // rows read: [top, bottom)
};
std::vector<MosaicBand> MosaicBands(const unsigned char* gray, int width, int height, size_t stride,
                                    int dpi);

// How the rows of an area mosaic are read, top to bottom: a band of rows
// recognised, or a separator whose marker line (kSeparatorLine) is written
// without reading it.
struct MosaicRead {
  int top = 0, bottom = 0;
  bool separator = false;
};
// The bands of MosaicBands with the separators' rows (as the server said
// them, in the picture's rows) left unread: a band whose ink lies within a
// separator's rows gives way to that separator's marker, and one that holds
// a separator's ink beside other ink is read in pieces without the
// separator's rows. A band whose ink lies outside every separator is read
// as MosaicBands gives it, so that the areas read as they do with their
// separators read.
std::vector<MosaicRead> MosaicReading(const unsigned char* gray, int width, int height,
                                      size_t stride, int dpi,
                                      const std::vector<MosaicRows>& separators);

// The separators that an area mosaic's JPEG comment says
// (ParseMosaicSeparators), from the file's first bytes up to its image
// data; none for any other file.
std::vector<MosaicRows> JpegMosaicSeparators(std::string_view head);

// True when the picture (as for MosaicBands) lies on the grey noise of a
// scanned page rather than on white paper.
bool GreyBackground(const unsigned char* gray, int width, int height, size_t stride, int dpi);

// A recognised word of a page and its box in the page image's pixels; words
// of one text line share `line` (from 0, in reading order); `confidence` is
// how sure Tesseract was of the word (0 to 100), -1 when not known.
struct WordBox {
  int x, y, w, h, line;
  std::string text;
  int confidence = -1;
};
// The word boxes file the engine writes beside a page's text in the OCR work
// folder (<base>.pal, read only by the server): one word a line,
// "x y w h line text confidence", the text with its blanks and line breaks as
// "_", written below the heading line that names the image
// (WordBoxesHeading). Files of earlier engines lack the last column.
std::string WordBoxesText(const std::vector<WordBox>& words);

// Recognised UTF-8 text as written to disk: CR LF line ends, and
// Windows-1252 when !utf8 (a character it cannot hold becomes "?").
std::string TextForDisk(const std::string& utf8_text, bool utf8);

// Writes `data` as `dir` + `name` so that the name appears only when the text
// is complete: under a hidden temporary name, locked, flushed, then renamed.
// False with `error` set when it could not.
bool WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& data,
                         std::string& error);

// Deletes temporary texts left in `dir` by engines that are no longer running.
void RemoveStaleTemporaries(const std::string& dir);

// Runs the engine until `stop` is set (or, with opt.once, until the folder has
// nothing left to read). A dead engine's leftovers are cleared first, also
// when `stop` is set already. Returns the process exit code.
int RunEngine(const EngineOptions& opt, const std::atomic<bool>& stop);

// Appends one line to the engine's log (thread safe); also used by main().
void Log(const std::string& line);
void SetLogPath(const std::string& path);

// Tesseract's OpenMP threads must be limited to one per instance before the
// OpenMP runtime starts, which happens when the program is loaded: a program
// that recognises in its own process (the engine, the probe's check, the
// template workbench) starts itself again with OMP_THREAD_LIMIT=1 in its
// environment, or runs on saying so when it cannot. Without the limit every
// reading spins a thread per CPU, which starves a loaded machine.
void EnsureOneOpenMpThread(char** argv);

}  // namespace qocr
