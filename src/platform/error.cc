/*
 * Turns errno values and caught C++ exceptions into short Spanish texts in Windows-1252.
 * SysErrorText looks a code up in the errno table and converts the entry; ThrowSys and ErrorText
 * both build on it. Accented literals here are UTF-8 and must pass through Utf8ToCp1252 exactly
 * once, so text that comes from SysErrorText is not converted again. ErrorText tries exception
 * types in order, and a derived type has to come before its base.
 */
#include "platform/error.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "platform/codepage.h"

namespace platform {

// Returns nullptr for a code outside the table, which tells SysErrorText to show the number
// instead. A new case needs a value not yet present: EWOULDBLOCK equals EAGAIN on Linux and would
// not compile beside it.
static const char* SysErrorUtf8(int err) {
  // Spanish texts of the failures the server meets; the C library's own
  // messages follow the process locale, which is rarely Spanish on a server.
  switch (err) {
    case 0:
      return "La operación se completó correctamente";
    case EPERM:
      return "Operación no permitida";
    case ENOENT:
      return "No existe el archivo o el directorio";
    case EINTR:
      return "Llamada al sistema interrumpida";
    case EIO:
      return "Error de entrada/salida";
    case ENXIO:
      return "No existe el dispositivo o la dirección";
    case E2BIG:
      return "La lista de argumentos es demasiado larga";
    case EBADF:
      return "Descriptor de archivo incorrecto";
    case ECHILD:
      return "No hay ningún proceso hijo";
    case EAGAIN:
      return "Recurso no disponible temporalmente";
    case ENOMEM:
      return "No hay memoria suficiente";
    case EACCES:
      return "Permiso denegado";
    case EBUSY:
      return "Dispositivo o recurso ocupado";
    case EEXIST:
      return "El archivo ya existe";
    case EXDEV:
      return "Enlace entre dispositivos no válido";
    case ENOTDIR:
      return "No es un directorio";
    case EISDIR:
      return "Es un directorio";
    case EINVAL:
      return "Argumento no válido";
    case ENFILE:
      return "Demasiados archivos abiertos en el sistema";
    case EMFILE:
      return "Demasiados archivos abiertos";
    case ETXTBSY:
      return "Archivo de texto ocupado";
    case EFBIG:
      return "Archivo demasiado grande";
    case ENOSPC:
      return "No queda espacio en el dispositivo";
    case ESPIPE:
      return "Búsqueda ilegal";
    case EROFS:
      return "Sistema de archivos de sólo lectura";
    case EMLINK:
      return "Demasiados enlaces";
    case EPIPE:
      return "Tubería rota";
    case ENAMETOOLONG:
      return "Nombre de archivo demasiado largo";
    case ENOTEMPTY:
      return "El directorio no está vacío";
    case ELOOP:
      return "Demasiados niveles de enlaces simbólicos";
    case EILSEQ:
      return "Secuencia de bytes no válida";
    case ETIMEDOUT:
      return "Tiempo de espera agotado";
    case ECONNREFUSED:
      return "Conexión rehusada";
    case EDQUOT:
      return "Cuota de disco excedida";
    case ESTALE:
      return "Manejador de archivo NFS obsoleto";
    default:
      return nullptr;
  }
}

// A code outside the table still gives a text: 9999 becomes "Error del sistema 9999".
std::string SysErrorText(int err) {
  const char* text = SysErrorUtf8(err);
  // The texts above are written in UTF-8 for reading; the server's texts are Windows-1252.
  return text ? Utf8ToCp1252(text) : "Error del sistema " + std::to_string(err);
}

// ThrowSys("a.txt", ENOENT) throws "a.txt: No existe el archivo o el directorio". The caller must
// take errno before another call can change it.
void ThrowSys(const std::string& what, int err) {
  throw RuntimeError(what + ": " + SysErrorText(err));
}

// Pass the exception as caught by reference: a copy made as std::exception loses the dynamic type
// that these casts depend on.
std::string ErrorText(const std::exception& e) {
  if (dynamic_cast<const RuntimeError*>(&e) != nullptr) return e.what();
  // filesystem_error derives from system_error, so testing it later would lose the paths.
  if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string text;
    // An operation on one path leaves the second empty, and it is skipped. A rename from a to b
    // that fails with EXDEV gives "a: b: " and then the error's text.
    for (const std::filesystem::path* p : {&f->path1(), &f->path2()})
      if (!p->empty()) text += p->string() + ": ";
    return text + SysErrorText(f->code().value());
  }
  // Errors of the operating system reach the library as errno values.
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    // Other categories, such as that of the iostreams, number their errors in their own way, and
    // the errno table would give those numbers a wrong meaning.
    if (s->code().category() == std::generic_category() ||
        s->code().category() == std::system_category())
      return SysErrorText(s->code().value());
    return Utf8ToCp1252("Error del sistema");
  }
  // The kinds of the C++ library's failures, as the server's own messages
  // name the same faults.
  const char* text = "Error interno del programa";
  // None of the types tested from here on is a base of another, so their order is free. A type
  // outside the list, such as a plain std::logic_error, keeps the general text.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    text = "No hay memoria suficiente";
  } else if (dynamic_cast<const std::out_of_range*>(&e) != nullptr) {
    text = "Subíndice fuera del intervalo";
  } else if (dynamic_cast<const std::length_error*>(&e) != nullptr) {
    text = "Texto o lista demasiado largos";
  } else if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr) {
    text = "No coinciden los tipos";
  } else if (dynamic_cast<const std::regex_error*>(&e) != nullptr) {
    text = "Expresión regular no válida";
  } else if (dynamic_cast<const std::overflow_error*>(&e) != nullptr ||
             dynamic_cast<const std::range_error*>(&e) != nullptr) {
    text = "Desbordamiento";
  }
  return Utf8ToCp1252(text);
}

}  // namespace platform
