#include "platform/error.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <initializer_list>

#include "platform/signals.h"

namespace platform {
namespace {

TEST(ErrorTest, SpanishSystemErrorTextsInWindows1252) {
  struct Case {
    int err;
    const char* text;
  } cases[] = {
      {ENOENT, "No existe el archivo o el directorio"},
      {EACCES, "Permiso denegado"},
      {ENOSPC, "No queda espacio en el dispositivo"},
      {EROFS, "Sistema de archivos de s\xF3lo lectura"},
      {EINVAL, "Argumento no v\xE1lido"},
      {9999, "Error del sistema 9999"},
  };
  for (const Case& c : cases) EXPECT_EQ(SysErrorText(c.err), c.text) << c.err;
  try {
    ThrowSys("No se puede abrir /x", ENOENT);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "No se puede abrir /x: No existe el archivo o el directorio");
  }
}

TEST(SignalsTest, StopSignalsSetTheFlag) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    static volatile uint8_t flag;
    flag = 0;
    InstallStopSignals(&flag);
    raise(sig);
    EXPECT_EQ(flag, 1) << sig;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
}

}  // namespace
}  // namespace platform
