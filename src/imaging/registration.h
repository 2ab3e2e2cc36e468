// Page registration before the area cut: office scanners shift a page by a
// few millimetres, turn it by a degree or two and scan it at another scale,
// more than an area's margin. From the word boxes the engine wrote for the
// page (<copy>.pal in the OCR work folder), or those read in zones of a page
// without page OCR, the page is measured on the words that its supplier
// prints on every invoice (the template's words, kept beside it), or else
// its skew on its text lines and its shift on the template's own anchors
// (the labels of the indexes near their areas, and VAL_ID1 on page
// PAG_ID1); words and labels that disagree with the others are left out.
// Each area is then cut where its content is, straightened when the skew
// calls for it. A page whose registration is uncertain is cut as the
// template says. The registration only moves area rectangles: the cut itself
// is the same.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "templates/genidx.h"

// A word of a page, its box in the page image's pixels; the words of one
// text line share `line`. `confidence`: how sure the engine was of it (0 to
// 100), -1 when not known.
struct PageWord {
  double x = 0, y = 0, w = 0, h = 0;
  int line = 0;
  std::string text;  // Windows-1252
  int confidence = -1;
};

// The words of a word boxes file for the page image `page_bytes`; none when
// the file is missing or unreadable, or when its heading names another image
// (boxes an earlier document of the same name left, or none named at all).
// A file of an earlier engine, without the confidence column, gives its
// words without confidence.
std::vector<PageWord> ReadPageWords(const std::string& path, std::string_view page_bytes);

// How one page lies against its template: scaled by `scale` and turned by
// `angle` degrees (clockwise), both about the page's centre, and then moved
// by dx, dy pixels.
struct PageRegistration {
  bool registered = false;  // false: cut as the template says
  double angle = 0, dx = 0, dy = 0;
  double scale = 1;
  int anchors = 0;  // the labels, or the template's words, that agree on it
  std::string why;  // Spanish: why the page is cut as the template says
};

// A word that the supplier prints on every invoice (its name, address,
// headings, the static text of its pages), as the template's sample pages
// hold it: its page (from 1) and box in millimetres of the template's frame.
struct TemplateWord {
  int page = 1;
  double x = 0, y = 0, w = 0, h = 0;
  int line = 0;
  std::string text;  // Windows-1252
};

// A template's words are kept beside it: its file name with ".pal" in place
// of its extension («B18345678_1.pal» beside «B18345678_1.INI»).
std::string TemplateWordsPath(const std::string& template_file);
// The file: the heading "#PALABRAS_PLANTILLA", then one word a line,
// "page x y w h line text" (millimetres with a decimal point; the text in
// UTF-8, its blanks as "_").
std::string TemplateWordsText(const std::vector<TemplateWord>& words);
// Its words; none when the file is missing or has another heading.
std::vector<TemplateWord> ReadTemplateWords(const std::string& path);
// The words of the record's supplier template (template_file), read once
// for every document while the file stays the same.
std::vector<TemplateWord> RecordTemplateWords(const DocumentRecord& record);

// The words of page `page` of one sample (its words in pixels at dpi_x x
// dpi_y) that may be printed on every invoice: those of three letters or
// digits or more, mostly letters (numbers, dates and amounts change from
// invoice to invoice), in millimetres.
std::vector<TemplateWord> SampleWords(int page, const std::vector<PageWord>& words, double dpi_x,
                                      double dpi_y);
// The words of the first sample that every other sample holds too, the same
// word within 4 mm of the same place: those the supplier prints on every
// invoice.
std::vector<TemplateWord> CommonWords(const std::vector<std::vector<TemplateWord>>& samples);

// How far around its area (mm) an anchor is looked for: room for the
// page's shift and for the error of a skew measured on its text lines.
constexpr double kAnchorSearchMm = 12;
// The same for a page whose skew was measured on its image before the
// reading: only as far as a shift of up to 5 mm moves an anchor that lies
// 1 mm inside its area. A wider search finds other text that holds a label's
// words (an invoice's title «FACTURA» above the area of «Nº de factura»).
constexpr double kShiftSearchMm = 6;

// Measures page `page` (1-based) of the document from its words; the page
// image is `width` x `height` pixels at `dpi_x` x `dpi_y`. The template's
// words of the page (RecordTemplateWords) found near their places give
// the page's scale, turn and shift, estimated robustly: the transform that
// most of them agree on within a millimetre, words that do not agree (a
// misreading, the same word elsewhere) left out. A page with too few of
// them is measured on its labels: the skew on the words' text lines, or,
// when `skew` is given (measured on the page's image), taken from it, and
// the shift that most labels found `search_mm` around their areas allow,
// a label that disagrees with the others left out.
PageRegistration RegisterPage(const DocumentRecord& record, int page,
                              const std::vector<PageWord>& words, double width, double height,
                              double dpi_x, double dpi_y, const double* skew = nullptr,
                              double search_mm = kAnchorSearchMm);
// The same with the template's words given.
PageRegistration RegisterPage(const DocumentRecord& record, int page,
                              const std::vector<PageWord>& words,
                              const std::vector<TemplateWord>& template_words, double width,
                              double height, double dpi_x, double dpi_y,
                              const double* skew = nullptr, double search_mm = kAnchorSearchMm);

// Where an area's rectangle (pixels, as the template puts it) lies on the
// scanned page, and the turn that straightens its crop (degrees, 0 = none).
struct AreaPlacement {
  double x = 0, y = 0, w = 0, h = 0;
  double straighten = 0;
};
AreaPlacement PlaceArea(const PageRegistration& r, double x, double y, double w, double h,
                        double width, double height);

// One index's label as an anchor of its page: the label's alternatives
// (VANTES split at "|", and the template's identifier for the tax
// identifier) and the rectangle of the page (pixels) where the label's first
// word must begin.
struct AnchorLabel {
  std::vector<std::string> alternatives;  // Windows-1252
  std::string identifier;                 // VAL_ID1, tried after the label
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A label's words as they are compared with the words read: letters and
// digits in upper case, OCR's usual confusions made equal; none when the
// label is too short to anchor anything.
std::vector<std::string> LabelWords(const std::string& label);
// One word read, as it is compared with a label's words.
std::string ComparedWord(const std::string& cp1252);

// An upright rectangle of a page, in its pixels, and the labels to look for
// in it (none: the reader reads all of it).
struct PageZone {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<AnchorLabel> labels;
};

// Where RegisterPage looks for the anchors of page `page`: each anchoring
// area with its search room and room for a skew of up to 2.5 degrees, and,
// when these hold few of the template's words, the lines richest in them
// (at most three) with the same room; clipped to the page, overlapping
// rectangles joined. A reading of these zones gives the registration all
// it uses of a page.
std::vector<PageZone> AnchorZones(const DocumentRecord& record, int page, double width,
                                  double height, double dpi_x, double dpi_y);
// The same for a page whose skew (`angle`, degrees) is already known: each
// anchoring area turned as the page is, with room for the page's shift
// only, so much less of the page; each zone with the labels that
// RegisterPage looks for in it at that skew (kShiftSearchMm around its
// area), so that a reader may read only where they can be. The lines
// richest in the template's words (at most three) are zones without
// labels, read whole.
std::vector<PageZone> AnchorZonesAtSkew(const DocumentRecord& record, int page, double width,
                                        double height, double dpi_x, double dpi_y, double angle);

// Reads the words of a page that came without word boxes (a document handed
// over in ".YAu", without page OCR): the page's image bytes (or its samples,
// when the cut has decoded them), its resolution and the zones to read,
// asked for once the reader knows the page's skew.
// Unless `full`, the reader may read at a lower resolution, quicker, and
// says so in `reduced`; and it may measure the skew on the image itself
// (`skew_measured`, `skew` in degrees), then asking for the zones at that
// skew (AnchorZonesAtSkew), else for the zones of any skew (AnchorZones). A
// page that such a reading leaves uncertain is read once more with `full`.
// The words in the page's pixels, or none with a Spanish reason in `why`.
struct PageReading {
  std::vector<PageWord> words;
  bool reduced = false;
  bool skew_measured = false;
  double skew = 0;
  std::string why;
  // Of the reading's time, how much went on loading the reader's Tesseract
  // instances (once for each set of languages a server reads in).
  int64_t loading_ms = 0;
};
// The zones to read: `skew` is the page's skew, nullptr when not known.
using ZonesToRead = std::function<std::vector<PageZone>(const double* skew)>;
// A page's pixels that the cut has decoded already (8-bit, rows top to
// bottom, `components` 1 grey or 3 RGB): a reader takes them rather than
// decoding the page's bytes once more.
struct PageSamples {
  const unsigned char* data = nullptr;
  int width = 0, height = 0, components = 0;
};
using PageWordsReader =
    std::function<PageReading(const std::string& image, int dpi, bool full,
                              const ZonesToRead& zones, const PageSamples* samples)>;

// OCRALINEA not 0.
bool RegistrationOn();
