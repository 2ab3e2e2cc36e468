// Areas found from a label of their page rather than where the template
// measured them: a supplier's totals below a list of lines whose length
// changes from invoice to invoice, a receipt that is longer or shorter. The
// label is looked for in the page's words (the page OCR's word boxes, or a
// reading of the label's zone) before the cut, and the area is cut at its
// offset from the label; an area may also grow down to the next label or
// to the page's end. Plain areas are cut exactly as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/area_cut.h"
#include "imaging/registration.h"
#include "templates/genidx.h"

// True when area `a` has any of the anchoring keys (ANCLA, HASTA, HASTA_FIN).
bool AreaIsAnchored(const TemplateArea& a);

// Where an anchored area lies on its page, from the page's words.
struct AnchoredPlace {
  bool label_found = false;         // ANCLA found (false also for an area without ANCLA)
  int candidates = 0;               // ANCLA's appearances in its zone
  double label_x = 0, label_y = 0;  // the label's first word's corner, pixels
  bool stop_found = false;          // HASTA found below the area
  AreaRect box;                     // where the area is cut
  std::vector<std::string> notes;   // Spanish: what the trace line says
};

// Places area `a` on a page of `width` x `height` pixels from its `words`:
// `box` is where the template (and the page's registration) put the area,
// taken when the label is missing; its straightening, when the registration
// measured the page turned, turns the offset from the label and the cut
// alike.
AnchoredPlace PlaceAnchoredArea(const TemplateArea& a, const std::vector<PageWord>& words,
                                double width, double height, double dpi_x, double dpi_y,
                                const AreaRect& box);

// The zones of the page where a reader must read for area `a`: the label's
// zone (ANCLA_MX...), and for HASTA the page below it, each with its labels.
std::vector<PageZone> AnchoredAreaZones(const TemplateArea& a, double width, double height,
                                        double dpi_x, double dpi_y, const AreaRect& box);

// The box where area k of the document is cut on `page` (its bytes and
// properties): `box` itself for a plain area; for an anchored one, placed
// from the page OCR's word boxes of the page or, without them, from the
// label's zones read by `reader`. Says in an "ANCLA" trace line where the
// label was found, or that it was not and the area is cut where `box` is.
AreaRect AnchoredAreaBox(const DocumentRecord& g, int k, const std::string& doc,
                         const std::string& page, const std::string& bytes,
                         const ImageProperties& pp, const PageWordsReader& reader,
                         const AreaRect& box);

// The rows an area cut at `box` takes in the mosaic: its height once cut
// (straightened, turned).
int64_t CutAreaRoom(const AreaRect& box);
