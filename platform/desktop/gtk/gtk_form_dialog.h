#pragma once
// A dialog on the desktop: a window of fixed size whose controls sit where the template puts
// them, in dialog units of the window's font.
#include <gtk/gtk.h>

#include <map>
#include <vector>

#include "platform/desktop/gtk/gtk_picture.h"
#include "platform/desktop/gtk/gtk_shell_ui.h"
#include "platform/dialog.h"

namespace lanternix::platform {

class GtkFormDialog : public Dialog {
 public:
  // The look of the forms on the default screen (compact controls, bold-bordered default
  // buttons); once GTK is initialised, before the first form. Adding it again does nothing.
  static void AddStyle();

  // Builds the window hidden; a bitmap whose picture findImage does not have stays empty.
  // The controls take their places when the form is shown, sized for the texts they hold.
  GtkFormDialog(const DialogTemplate& dialogTemplate, DialogCommandHandler onCommand,
                const GtkShellUi::ImageFinder& findImage);
  ~GtkFormDialog() override;
  GtkFormDialog(const GtkFormDialog&) = delete;
  GtkFormDialog& operator=(const GtkFormDialog&) = delete;

  std::wstring GetText(int id, std::size_t maxChars) override;
  void SetText(int id, std::wstring_view text) override;
  void AddString(int id, std::wstring_view text) override;
  int GetSelection(int id) override;
  void SetSelection(int id, int index) override;
  void SetCheck(int id, bool checked) override;
  void Show() override;
  void Hide() override;

 private:
  struct Control {
    GtkFormDialog* owner = nullptr;
    int id = 0;
    ControlKind kind = ControlKind::kLabel;
    GtkWidget* widget = nullptr;
    gulong onClicked = 0;  // a button's or check box's handler, 0 for the others
  };
  // A control where the template puts it, in dialog units.
  struct Placed {
    ControlKind kind = ControlKind::kLabel;
    int x = 0, y = 0, width = 0, height = 0;
    GtkWidget* widget = nullptr;
    PixbufPtr picture;  // a bitmap's picture at its own size
  };

  // Places the controls for the texts they hold now.
  void Layout();
  // The control of that id and kind; null when the template has no such control.
  Control* Find(int id, ControlKind kind);
  Control* Find(int id);
  void Command(int id);
  static void OnClicked(GtkButton* button, gpointer control);
  static gboolean OnDelete(GtkWidget* window, GdkEvent* event, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  int width_ = 0;  // of the form, in dialog units
  int height_ = 0;
  std::vector<Placed> placed_;
  std::map<int, Control> controls_;
  DialogCommandHandler onCommand_;
};

}  // namespace lanternix::platform
