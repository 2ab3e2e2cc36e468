#include "imaging/image_properties.h"

#include <exception>
#include <vector>

#include "config/page_formats.h"
#include "imaging/image_tools.h"
#include "imaging/magick.h"
#include "imaging/text_lines.h"
#include "platform/environment.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace {

int16_t WholeField(const std::string& value) {
  return platform::ToInt16(platform::LeadingNumber(value));
}

}  // namespace

std::string ImgPropsFormat() {
  return "Paginas=%p\\nResolucion_X=%x\\nResolucion_Y=%y\\nPixels_Y=%H\\nPixels_X=%W\\n"
         "page x offset=%X\\npage Y offset=%Y\\nimage depth=%z\\n"
         "image compression type=%C\\nimage compression quality=%Q\\n";
}

std::string ImgPropsCommand(const std::string& path) {
  return platform::ShellQuote(ImageToolPath("identify")) + " -ping -units PixelsPerInch -format " +
         platform::ShellQuote(ImgPropsFormat()) + " " + ImageArg(path);
}

void ParseImageProperties(const std::string& text, ImageProperties& props) {
  try {
    for (const std::string& line : TextLines(text)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = platform::Trim(line.substr(0, eq));
      std::string value = platform::Trim(line.substr(eq + 1));
      if (key == "Paginas") {
        props.frame = WholeField(value);
      } else if (key == "Pixels_Y") {
        props.height_px = WholeField(value);
      } else if (key == "Pixels_X") {
        props.width_px = WholeField(value);
      } else if (key == "Resolucion_X" || key == "Resolucion_Y") {
        // "300 PixelsPerInch" gives 300.
        size_t blank = value.find(' ');
        int16_t r = WholeField(blank == std::string::npos ? value : value.substr(0, blank));
        (key == "Resolucion_X" ? props.dpi_x : props.dpi_y) = r;
      }
    }
  } catch (const std::exception&) {
    return;  // a number beyond 16 bits: keep what was read, no millimetres
  }
  if (props.dpi_x > 0) props.width_mm = props.width_px / double(props.dpi_x) * 25.4;
  if (props.dpi_y > 0) props.height_mm = props.height_px / double(props.dpi_y) * 25.4;
}

ImageProperties ImagePropertiesOfBytes(const std::string& bytes, const std::string& format) {
  ImageProperties props;
  try {
    ParseImageProperties(magick::PingText(bytes, format, ImgPropsFormat()), props);
  } catch (const std::exception&) {
    // No report: the answer holds what was read so far.
  }
  return props;
}

ImageProperties ReadImageProperties(const std::string& path) {
  auto& plat = platform::Plat();
  std::string bytes;
  try {
    if (!platform::GetEnv("OTEST").empty()) {
      plat.desktop->ClearClipboard();
      plat.desktop->SetClipboardText(ImgPropsCommand(path));
    }
    if (plat.fs->FileExists(path)) bytes = plat.fs->ReadAll(path);
  } catch (const std::exception&) {
    // No report: an image that cannot be read has no properties.
  }
  return ImagePropertiesOfBytes(bytes, PageFormatOfName(path));
}
