// Owners of Leptonica's objects: an image (Pix), a box (Box), a list of boxes
// (Boxa) and an array of numbers (Numa), each freed by Leptonica's own destroy
// function on every way out of its owner's scope. Leptonica's headers stay out
// of the files that include this one.
#pragma once

#include <memory>

struct Pix;
struct Box;
struct Boxa;
struct Numa;

namespace qocr {

struct LeptonicaDeleter {
  void operator()(Pix* pix) const;
  void operator()(Box* box) const;
  void operator()(Boxa* boxes) const;
  void operator()(Numa* numbers) const;
};

using PixPtr = std::unique_ptr<Pix, LeptonicaDeleter>;
using BoxPtr = std::unique_ptr<Box, LeptonicaDeleter>;
using BoxaPtr = std::unique_ptr<Boxa, LeptonicaDeleter>;
using NumaPtr = std::unique_ptr<Numa, LeptonicaDeleter>;

}  // namespace qocr
