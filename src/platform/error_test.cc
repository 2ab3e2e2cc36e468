#include "platform/error.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <regex>
#include <string>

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

// What the C++ library throws reaches the trace log as a Spanish text of its
// kind, never as the library's English; the server's own messages stay.
TEST(ErrorTest, LibraryExceptionsGetSpanishTexts) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* text;
  } cases[] = {
      {"array::at",
       [] {
         std::array<int, 101> a{};
         (void)a.at(500);
       },
       "Sub\xEDndice fuera del intervalo"},
      {"stoi", [] { (void)std::stoi("doce"); }, "No coinciden los tipos"},
      {"stoi grande", [] { (void)std::stoi("99999999999"); }, "Sub\xEDndice fuera del intervalo"},
      {"substr", [] { (void)std::string("abc").substr(10); }, "Sub\xEDndice fuera del intervalo"},
      {"regex", [] { std::regex r("(", std::regex::extended); },
       "Expresi\xF3n regular no v\xE1lida"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "No hay memoria suficiente"},
      {"file_size", [] { (void)std::filesystem::file_size("/no/existe/x.jpg"); },
       "/no/existe/x.jpg: No existe el archivo o el directorio"},
      {"system_error", [] { throw std::system_error(EACCES, std::generic_category(), "open"); },
       "Permiso denegado"},
      {"runtime_error", [] { throw std::runtime_error("internal"); }, "Error interno del programa"},
      {"propio", [] { throw RuntimeError("Sub\xEDndice fuera del intervalo: m\xE1s de 100"); },
       "Sub\xEDndice fuera del intervalo: m\xE1s de 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.fail();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(ErrorText(e), c.text) << e.what();
    }
  }
}

TEST(SignalsTest, StopSignalsSetTheFlag) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    static volatile std::sig_atomic_t flag;
    flag = 0;
    InstallStopSignals(&flag);
    raise(sig);
    EXPECT_EQ(flag, 1) << sig;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
}

}  // namespace
}  // namespace platform
