// The page of a zone reading made from samples the cut decoded already:
// the same grey image and ink as Leptonica makes from them.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <string>
#include <vector>

#include "qorscan_ocr/recognizer.h"

namespace {

// Widths that end inside a word of 32 pixels and on its edge, grey and RGB
// samples, halved (300 dpi) and not (200 dpi).
TEST(ZonePageTest, FromSamplesGivesLeptonicasGreyAndInk) {
  for (const int width : {101, 128}) {
    for (const int components : {1, 3}) {
      for (const int dpi : {300, 200}) {
        SCOPED_TRACE(std::to_string(width) + " " + std::to_string(components) + " " +
                     std::to_string(dpi));
        const int height = 9;
        std::vector<unsigned char> samples(static_cast<size_t>(width) * height * components);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 37 + i / 7 * 11) % 256;
        qocr::ZonePage page;
        std::string why;
        ASSERT_TRUE(page.FromSamples(samples.data(), width, height, components, dpi, false, why));
        const int r = dpi == 300 ? 2 : 1;
        ASSERT_EQ(page.reduction(), r);
        Pix* grey = page.pix();
        ASSERT_EQ(pixGetWidth(grey), width / r);
        ASSERT_EQ(pixGetHeight(grey), height / r);
        for (int y = 0; y < height / r; ++y) {
          for (int x = 0; x < width / r; ++x) {
            int sum = 0;
            for (int dy = 0; dy < r; ++dy) {
              for (int dx = 0; dx < r; ++dx) {
                const unsigned char* p =
                    &samples[(static_cast<size_t>(y * r + dy) * width + x * r + dx) * components];
                sum += components == 1 ? p[0] : (p[0] * 3 + p[1] * 5 + p[2] * 2 + 5) / 10;
              }
            }
            l_uint32 v = 0;
            pixGetPixel(grey, x, y, &v);
            ASSERT_EQ(static_cast<int>(v), (sum + r * r / 2) / (r * r)) << x << "," << y;
          }
        }
        const qocr::PixPtr threshold(pixConvertTo1(grey, 128));
        l_int32 same = 0;
        ASSERT_NE(page.ink(), nullptr);
        pixEqual(page.ink(), threshold.get(), &same);
        EXPECT_TRUE(same);
      }
    }
  }
}

}  // namespace
