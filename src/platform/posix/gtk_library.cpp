#include "platform/posix/gtk_library.h"

#include <dlfcn.h>

namespace qp::gui::posix {

#define QP_DEFINE_GTK_FUNCTION(name) decltype(&::name) name = nullptr;
QP_GTK_FUNCTIONS(QP_DEFINE_GTK_FUNCTION)
#undef QP_DEFINE_GTK_FUNCTION

namespace {

// GTK 3's soname, the same for all its releases. Global, as linking would
// have made it: modules GTK loads (input methods, themes, accessibility)
// find its symbols there.
constexpr char kGtkLibrary[] = "libgtk-3.so.0";

bool LoadOnce() {
  void* gtk = ::dlopen(kGtkLibrary, RTLD_NOW | RTLD_GLOBAL);
  if (!gtk)
    return false;
  bool found = true;
  // Through the library's handle, dlsym also finds what GDK, GObject and
  // GLib define, as GTK depends on them.
#define QP_FIND_GTK_FUNCTION(name)                                 \
  name = reinterpret_cast<decltype(&::name)>(::dlsym(gtk, #name)); \
  found = found && name;
  QP_GTK_FUNCTIONS(QP_FIND_GTK_FUNCTION)
#undef QP_FIND_GTK_FUNCTION
  return found;
}

}  // namespace

bool LoadGtk() {
  static const bool loaded = LoadOnce();
  return loaded;
}

}  // namespace qp::gui::posix
