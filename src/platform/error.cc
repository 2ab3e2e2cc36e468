#include "platform/error.h"

#include <cerrno>

#include "platform/codepage.h"

namespace platform {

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

std::string SysErrorText(int err) {
  const char* text = SysErrorUtf8(err);
  // The texts above are written in UTF-8 for reading; the server's texts are Windows-1252.
  return text ? Utf8ToCp1252(text) : "Error del sistema " + std::to_string(err);
}

void ThrowSys(const std::string& what, int err) {
  throw RuntimeError(what + ": " + SysErrorText(err));
}

}  // namespace platform
