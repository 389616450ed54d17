#pragma once
// GTK, loaded when the first window opens instead of when the program
// starts. Linking it would have the system load and relocate some eighty
// libraries before main() on every start, about 10 ms that the terminal form,
// which never opens a window, would spend for nothing.
//
// The functions the window calls are pointers of the same names in this
// namespace, so the code inside it reads as GTK code: an unqualified call
// there, the ones GTK's own macros expand to included (GTK_WINDOW(w) calls
// gtk_window_get_type()), finds the pointer before the library's symbol, and
// the program carries no reference to the library at all. A call that is
// missing from the list is a link error, not a silent dependency.

#include <gtk/gtk.h>

namespace qp::gui::posix {

#define QP_GTK_FUNCTIONS(X)                    \
  X(g_idle_add_full)                           \
  X(g_main_context_iteration)                  \
  X(g_main_context_pending)                    \
  X(g_object_get_data)                         \
  X(g_object_ref)                              \
  X(g_object_set_data)                         \
  X(g_object_unref)                            \
  X(g_signal_connect_data)                     \
  X(g_timeout_add_full)                        \
  X(g_type_check_instance_cast)                \
  X(g_type_check_instance_is_a)                \
  X(gdk_screen_get_default)                    \
  X(gdk_screen_get_rgba_visual)                \
  X(gdk_screen_is_composited)                  \
  X(gtk_button_get_type)                       \
  X(gtk_button_new_with_label)                 \
  X(gtk_button_set_label)                      \
  X(gtk_container_add)                         \
  X(gtk_container_get_type)                    \
  X(gtk_container_remove)                      \
  X(gtk_css_provider_load_from_data)           \
  X(gtk_css_provider_new)                      \
  X(gtk_dialog_get_type)                       \
  X(gtk_dialog_run)                            \
  X(gtk_entry_get_text)                        \
  X(gtk_entry_get_type)                        \
  X(gtk_entry_new)                             \
  X(gtk_entry_set_input_purpose)               \
  X(gtk_entry_set_visibility)                  \
  X(gtk_entry_set_width_chars)                 \
  X(gtk_fixed_get_type)                        \
  X(gtk_fixed_move)                            \
  X(gtk_fixed_new)                             \
  X(gtk_fixed_put)                             \
  X(gtk_frame_new)                             \
  X(gtk_init_check)                            \
  X(gtk_label_get_type)                        \
  X(gtk_label_new)                             \
  X(gtk_label_set_ellipsize)                   \
  X(gtk_label_set_line_wrap)                   \
  X(gtk_label_set_line_wrap_mode)              \
  X(gtk_label_set_selectable)                  \
  X(gtk_label_set_text)                        \
  X(gtk_label_set_xalign)                      \
  X(gtk_label_set_yalign)                      \
  X(gtk_main)                                  \
  X(gtk_main_level)                            \
  X(gtk_main_quit)                             \
  X(gtk_message_dialog_new)                    \
  X(gtk_scrolled_window_get_type)              \
  X(gtk_scrolled_window_new)                   \
  X(gtk_scrolled_window_set_policy)            \
  X(gtk_style_context_add_class)               \
  X(gtk_style_context_add_provider_for_screen) \
  X(gtk_style_context_remove_class)            \
  X(gtk_style_provider_get_type)               \
  X(gtk_widget_add_events)                     \
  X(gtk_widget_destroy)                        \
  X(gtk_widget_get_preferred_height)           \
  X(gtk_widget_get_preferred_width)            \
  X(gtk_widget_get_screen)                     \
  X(gtk_widget_get_style_context)              \
  X(gtk_widget_get_visual)                     \
  X(gtk_widget_set_opacity)                    \
  X(gtk_widget_set_size_request)               \
  X(gtk_widget_set_visible)                    \
  X(gtk_widget_set_visual)                     \
  X(gtk_widget_show)                           \
  X(gtk_window_get_type)                       \
  X(gtk_window_move)                           \
  X(gtk_window_new)                            \
  X(gtk_window_set_keep_above)                 \
  X(gtk_window_set_position)                   \
  X(gtk_window_set_resizable)                  \
  X(gtk_window_set_title)

#define QP_DECLARE_GTK_FUNCTION(name) extern decltype(&::name) name;
QP_GTK_FUNCTIONS(QP_DECLARE_GTK_FUNCTION)
#undef QP_DECLARE_GTK_FUNCTION

// Loads GTK 3 and looks up every function above, the first time; false when
// the library or one of them is not there, and then on every later call.
// The library stays loaded until the process ends, as GTK must.
bool LoadGtk();

}  // namespace qp::gui::posix
