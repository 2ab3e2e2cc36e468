#include "qorscan_ocr/leptonica_ptr.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

namespace qocr {
namespace {

// Each owner gives its reference back when it goes, and only then: an image
// cloned into a second owner (Leptonica counts the references) is still
// there with one reference after that owner is gone. The sanitizer build
// sees any leak or double free of the others.
TEST(LeptonicaPtrTest, OwnersGiveTheirReferenceBackWhenTheyGo) {
  const PixPtr pix(pixCreate(8, 8, 8));
  ASSERT_NE(pix, nullptr);
  {
    const PixPtr clone(pixClone(pix.get()));
    EXPECT_EQ(pixGetRefcount(pix.get()), 2);
  }
  EXPECT_EQ(pixGetRefcount(pix.get()), 1);

  BoxaPtr boxes(boxaCreate(1));
  ASSERT_NE(boxes, nullptr);
  const BoxPtr box(boxCreate(1, 2, 3, 4));
  boxaAddBox(boxes.get(), box.get(), L_COPY);
  EXPECT_EQ(boxaGetCount(boxes.get()), 1);
  boxes.reset();
  const NumaPtr numbers(numaCreate(1));
  numaAddNumber(numbers.get(), 5);
  EXPECT_EQ(numaGetCount(numbers.get()), 1);
}

}  // namespace
}  // namespace qocr
