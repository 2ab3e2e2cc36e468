#include "imaging/image_properties.h"

#include <exception>
#include <vector>

#include "imaging/image_tools.h"
#include "imaging/text_lines.h"
#include "platform/environment.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"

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

std::string ImgPropsFilePath() {
  return Folder(PBL_DIR_TEMP) + ExeName() + "_" + std::to_string(PBL_PID) + ".imgprp";
}

void ParseImgProps(const std::string& text, IMG_PROPS& props) {
  try {
    for (const std::string& line : TextLines(text)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = platform::Trim(line.substr(0, eq));
      std::string value = platform::Trim(line.substr(eq + 1));
      if (key == "Paginas") {
        props.Paginas = WholeField(value);
      } else if (key == "Pixels_Y") {
        props.Pixels_Y = WholeField(value);
      } else if (key == "Pixels_X") {
        props.Pixels_X = WholeField(value);
      } else if (key == "Resolucion_X" || key == "Resolucion_Y") {
        // "300 PixelsPerInch" gives 300.
        size_t blank = value.find(' ');
        int16_t r = WholeField(blank == std::string::npos ? value : value.substr(0, blank));
        (key == "Resolucion_X" ? props.Resolucion_X : props.Resolucion_Y) = r;
      }
    }
  } catch (const std::exception&) {
    return;  // a number beyond 16 bits: keep what was read, no millimetres
  }
  if (props.Resolucion_X > 0)
    props.Milimetros_X = props.Pixels_X / double(props.Resolucion_X) * 25.4;
  if (props.Resolucion_Y > 0)
    props.Milimetros_Y = props.Pixels_Y / double(props.Resolucion_Y) * 25.4;
}

IMG_PROPS IMG_PROPIEDADES(const std::string& path) {
  IMG_PROPS props;
  auto& plat = platform::Plat();
  std::string out = ImgPropsFilePath();
  try {
    std::string cmd = platform::ShellQuote(ImageToolPath("identify")) +
                      " -units PixelsPerInch -verbose -format " +
                      platform::ShellQuote(ImgPropsFormat()) + " " + ImageArg(path) + " >" +
                      platform::ShellQuote(DiskOutPath(out));
    int16_t style = 0;
    RUN_WAIT(cmd, style);
    if (!platform::GetEnv("OTEST").empty()) {
      plat.desktop->ClearClipboard();
      plat.desktop->SetClipboardText(cmd);
    }
    if (plat.fs->FileExists(out)) ParseImgProps(plat.fs->ReadAll(out), props);
  } catch (const std::exception&) {
    // No report: the answer holds what was read so far.
  }
  try {
    if (plat.fs->FileExists(out)) plat.fs->Delete(out);
  } catch (const std::exception&) {
  }
  return props;
}
