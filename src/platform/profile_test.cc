#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_util.h"

namespace platform {
namespace {

using testing_util::TempDir;
using testing_util::WriteFile;

TEST(ProfileTest, ReadsLikeThePlatformsProfileReader) {
  TempDir tmp;
  mkdir((tmp / "IND").c_str(), 0777);
  std::string path = tmp / "IND/FACTURA.INI";
  WriteFile(path,
            "suelto=antes de toda seccion\r\n"
            "[General]\r\n"
            "Nombre = Factura recibida  \r\n"
            "COMILLAS=\"  con blancos  \"\r\n"
            "simples='x'\r\n"
            "media=\"abierta\r\n"
            "mezcla=\"x'\r\n"
            "vacio=\r\n"
            "sin signo igual\r\n"
            "  Tab\t=\tvalor\t\r\n"
            "Doble=primero\r\n"
            "doble=segundo\r\n"
            "Fecha=31/01/2011=hoy\r\n"
            "  [ \xCD"
            "ndices ]  \n"
            "1=FECHA;99\r"
            "\xF1"
            "o=a\xF1"
            "o\n"
            "[GENERAL]\r\n"
            "nombre=segunda seccion\r\n");
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"GENERAL", "NOMBRE", "Factura recibida"},
      {"general", "nombre", "Factura recibida"},  // the first section of a name is the one read
      {" General ", " Nombre ", "Factura recibida"},
      {"GENERAL", "comillas", "  con blancos  "},
      {"GENERAL", "simples", "x"},
      {"GENERAL", "media", "\"abierta"},
      {"GENERAL", "mezcla", "\"x'"},
      {"GENERAL", "vacio", ""},
      {"GENERAL", "sin signo igual", ""},
      {"GENERAL", "TAB", "valor"},
      {"GENERAL", "doble", "primero"},
      {"GENERAL", "fecha", "31/01/2011=hoy"},
      {"GENERAL", "suelto", ""},
      {"GENERAL", "falta", ""},
      {"\xED"
       "NDICES",
       "1", "FECHA;99"},  // Windows-1252 case, lone CR line end
      {"\xCD"
       "ndices",
       "\xD1"
       "O",
       "a\xF1"
       "o"},
      {"FALTA", "NOMBRE", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetProfileString(path, c.section, c.key), c.value) << c.section << "/" << c.key;
  EXPECT_EQ(GetProfileString(tmp / "ind/factura.ini", "GENERAL", "NOMBRE"), "Factura recibida");
  EXPECT_EQ(GetProfileString(tmp / "ind\\Factura.Ini", "GENERAL", "NOMBRE"), "Factura recibida");
  EXPECT_EQ(GetProfileString(tmp / "falta.ini", "GENERAL", "NOMBRE"), "");
  EXPECT_TRUE(ProfileHasSection(path,
                                "\xCD"
                                "NDICES"));
  EXPECT_FALSE(ProfileHasSection(path, "AREAS"));
  EXPECT_FALSE(ProfileHasSection(tmp / "falta.ini", "GENERAL"));
}

// A file asked for in another spelling is found again when it changes on
// disk: rewritten, renamed to another case, removed.
TEST(ProfileTest, AFileAskedInAnotherSpellingFollowsItsChanges) {
  TempDir tmp;
  const std::string asked = tmp / "plantilla.ini";
  WriteFile(tmp / "PLANTILLA.INI", "[S]\r\nclave=uno\r\n");
  EXPECT_EQ(GetProfileString(asked, "S", "clave"), "uno");
  WriteFile(tmp / "PLANTILLA.INI", "[S]\r\nclave=dos y tres\r\n");
  EXPECT_EQ(GetProfileString(asked, "S", "clave"), "dos y tres");
  ASSERT_EQ(rename((tmp / "PLANTILLA.INI").c_str(), (tmp / "Plantilla.ini").c_str()), 0);
  WriteFile(tmp / "Plantilla.ini", "[S]\r\nclave=cuatro\r\n");
  EXPECT_EQ(GetProfileString(asked, "S", "clave"), "cuatro");
  ASSERT_EQ(unlink((tmp / "Plantilla.ini").c_str()), 0);
  EXPECT_EQ(GetProfileString(asked, "S", "clave"), "");
}

TEST(ProfileTest, ValuesAreCutToTheBuffer) {
  TempDir tmp;
  std::string path = tmp / "t.ini";
  std::string long_value(1200, 'v');
  long_value[0] = 'A';
  WriteFile(path,
            "[S]\r\nlargo=" + long_value + "\r\ncomillas=\"" + std::string(300, 'q') + "\"\r\n");
  EXPECT_EQ(GetProfileString(path, "S", "largo"), long_value.substr(0, 199));
  EXPECT_EQ(GetProfileString(path, "S", "largo", 999), long_value.substr(0, 999));
  EXPECT_EQ(GetProfileString(path, "S", "largo", 5000), long_value);
  EXPECT_EQ(GetProfileString(path, "S", "comillas"), std::string(199, 'q'));
}

TEST(ProfileTest, ParsedOnceAndAgainOnlyAfterAChange) {
  TempDir tmp;
  std::string path = tmp / "t.ini";
  WriteFile(path, "[S]\r\nk=uno\r\n");
  ClearProfileCache();
  EXPECT_EQ(GetProfileString(path, "S", "k"), "uno");
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  // Same size, same inode, modification time put back: taken as unchanged,
  // so the parsed copy answers.
  WriteFile(path, "[S]\r\nk=dos\r\n");
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(GetProfileString(path, "S", "k"), "uno");

  // A new modification time is a change.
  times[1].tv_sec -= 10;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(GetProfileString(path, "S", "k"), "dos");

  // So is a new size, and a file that vanished reads as empty.
  WriteFile(path, "[S]\r\nk=tres!\r\n");
  EXPECT_EQ(GetProfileString(path, "S", "k"), "tres!");
  unlink(path.c_str());
  EXPECT_EQ(GetProfileString(path, "S", "k"), "");
}

}  // namespace
}  // namespace platform
