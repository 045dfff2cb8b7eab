// The plainest GTK 3 program with a window of the product's size and one
// line of text in it: what the start benchmark measures the product's start
// against, started the same way.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  // As the product's windows do: without it GDK loads the GL drivers at
  // start, which the product never pays for.
  g_setenv("GDK_GL", "disable", FALSE);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1300, 900);
  gtk_window_set_title(GTK_WINDOW(window), "start");
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("库罗中文 · start"));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
