#include "platform/desktop/gtk/gtk_form_dialog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace lanternix::platform {

namespace {

// The window manager's name for the window; the form itself shows no title.
constexpr char kWindowTitle[] = "Lanternix";
constexpr char kFormClass[] = "lanternix-form";
constexpr char kDefaultButtonClass[] = "default-push";
// The theme's controls with less padding, so that they keep the template's proportions.
constexpr char kStyle[] =
    "window.lanternix-form entry { min-height: 0; padding-top: 1px; padding-bottom: 1px; }"
    "window.lanternix-form button { min-height: 0; padding: 1px 6px; }"
    "window.lanternix-form combobox button { padding: 1px 2px 1px 4px; }"
    "window.lanternix-form button.default-push { border: 2px solid @theme_fg_color;"
    " font-weight: bold; }";
// A drop-down list's height in a template is that of its open list; closed, it is as tall
// as an edit.
constexpr int kClosedListHeight = 13;
// The height of a line of text.
constexpr int kLineHeight = 8;

// Pixels per dialog unit.
struct Units {
  double across = 0;
  double down = 0;
};

int ClosedHeight(const DialogControl& control) {
  return control.kind == ControlKind::kDropDownList ? std::min(control.height, kClosedListHeight)
                                                    : control.height;
}

// Items longer than the list is wide end in an ellipsis instead of widening it over its
// neighbour; the next layout makes room for them.
void EllipsizeItems(GtkWidget* list) {
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(list));
  for (GList* cell = cells; cell != nullptr; cell = cell->next) {
    g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  }
  g_list_free(cells);
}

GtkWidget* NewWidget(const DialogControl& control) {
  const std::string text = Utf8FromWide(control.text);
  switch (control.kind) {
    case ControlKind::kBitmap:
      return gtk_image_new();
    case ControlKind::kLabel: {
      GtkWidget* label = gtk_label_new(text.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      // A label of several lines wraps within its box and ends what does not fit in an
      // ellipsis, so that a long text never widens the form.
      if (const int lines = control.height / kLineHeight; lines > 1) {
        gtk_label_set_yalign(GTK_LABEL(label), 0);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_lines(GTK_LABEL(label), lines);
        // Its box's width comes from the layout; asked for more, the window would widen.
        gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
      }
      return label;
    }
    case ControlKind::kEdit: {
      GtkWidget* edit = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(edit), text.c_str());
      // The template gives the width; GTK's default asks for room for many characters.
      gtk_entry_set_width_chars(GTK_ENTRY(edit), 1);
      return edit;
    }
    case ControlKind::kDropDownList: {
      GtkWidget* list = gtk_combo_box_text_new();
      EllipsizeItems(list);
      return list;
    }
    case ControlKind::kPushButton:
      return gtk_button_new_with_label(text.c_str());
    case ControlKind::kDefaultPushButton: {
      GtkWidget* button = gtk_button_new_with_label(text.c_str());
      gtk_style_context_add_class(gtk_widget_get_style_context(button), kDefaultButtonClass);
      return button;
    }
    case ControlKind::kCheckBox:
      return gtk_check_button_new_with_label(text.c_str());
  }
  return gtk_label_new(nullptr);
}

// Dialog units of the window's font: a quarter of its average character width across, an
// eighth of its height down.
Units FontUnits(GtkWidget* window) {
  PangoFontMetrics* metrics =
      pango_context_get_metrics(gtk_widget_get_pango_context(window), nullptr, nullptr);
  const Units units{
      pango_font_metrics_get_approximate_char_width(metrics) / (4.0 * PANGO_SCALE),
      (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
          (8.0 * PANGO_SCALE)};
  pango_font_metrics_unref(metrics);
  return units;
}

// Edges rounded outwards, so that a box is never smaller than its units ask for.
GdkRectangle ToPixels(int x, int y, int width, int height, Units units) {
  constexpr double kRoundingSlack = 1e-6;
  const int left = static_cast<int>(std::floor(x * units.across + kRoundingSlack));
  const int top = static_cast<int>(std::floor(y * units.down + kRoundingSlack));
  const int right = static_cast<int>(std::ceil((x + width) * units.across - kRoundingSlack));
  const int bottom = static_cast<int>(std::ceil((y + height) * units.down - kRoundingSlack));
  return GdkRectangle{left, top, right - left, bottom - top};
}

const char* TextOf(ControlKind kind, GtkWidget* widget) {
  switch (kind) {
    case ControlKind::kLabel:
      return gtk_label_get_text(GTK_LABEL(widget));
    case ControlKind::kEdit:
      return gtk_entry_get_text(GTK_ENTRY(widget));
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton:
    case ControlKind::kCheckBox:
      return gtk_button_get_label(GTK_BUTTON(widget));
    default:
      return nullptr;
  }
}

}  // namespace

void GtkFormDialog::AddStyle() {
  static const bool added = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    return true;
  }();
  static_cast<void>(added);
}

GtkFormDialog::GtkFormDialog(const DialogTemplate& dialogTemplate,
                             DialogCommandHandler onCommand,
                             const GtkShellUi::ImageFinder& findImage)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      fixed_(gtk_fixed_new()),
      width_(dialogTemplate.width),
      height_(dialogTemplate.height),
      onCommand_(std::move(onCommand)) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), kFormClass);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkFormDialog::OnDelete), this);
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  gtk_widget_show(fixed_);

  for (const DialogControl& control : dialogTemplate.controls) {
    GtkWidget* widget = NewWidget(control);
    gtk_fixed_put(GTK_FIXED(fixed_), widget, 0, 0);
    // Visible inside the hidden window: GTK measures hidden widgets as taking no room.
    gtk_widget_show(widget);
    placed_.push_back(Placed{control.kind, control.x, control.y, control.width,
                             ClosedHeight(control), widget,
                             control.kind == ControlKind::kBitmap
                                 ? LoadPicture(findImage(control.resource))
                                 : nullptr});
    if (control.id == 0) continue;
    auto [it, added] =
        controls_.try_emplace(control.id, Control{this, control.id, control.kind, widget});
    if (added && GTK_IS_BUTTON(widget)) {
      it->second.onClicked =
          g_signal_connect(widget, "clicked", G_CALLBACK(&GtkFormDialog::OnClicked), &it->second);
    }
  }
}

void GtkFormDialog::Layout() {
  // The font's units, widened where a control needs more room: themes differ in fonts and
  // paddings, and no control may be clipped or run into its neighbour.
  Units units = FontUnits(window_);
  for (const Placed& control : placed_) {
    if (control.kind == ControlKind::kBitmap || control.width <= 0 || control.height <= 0) {
      continue;
    }
    // Measured at the size the widget asks for itself, not at the last layout's.
    gtk_widget_set_size_request(control.widget, -1, -1);
    int width = 0;
    int naturalWidth = 0;
    int height = 0;
    gtk_widget_get_preferred_width(control.widget, &width, &naturalWidth);
    gtk_widget_get_preferred_height(control.widget, &height, nullptr);
    // A list is wide enough for its longest item, which its least width leaves out.
    if (control.kind == ControlKind::kDropDownList) width = naturalWidth;
    units.across = std::max(units.across, static_cast<double>(width) / control.width);
    units.down = std::max(units.down, static_cast<double>(height) / control.height);
  }

  for (const Placed& control : placed_) {
    const GdkRectangle box = ToPixels(control.x, control.y, control.width, control.height, units);
    gtk_fixed_move(GTK_FIXED(fixed_), control.widget, box.x, box.y);
    gtk_widget_set_size_request(control.widget, box.width, box.height);
    if (control.picture && box.width > 0 && box.height > 0) {
      const PixbufPtr scaled(gdk_pixbuf_scale_simple(control.picture.get(), box.width,
                                                     box.height, GDK_INTERP_BILINEAR));
      gtk_image_set_from_pixbuf(GTK_IMAGE(control.widget), scaled.get());
    }
  }
  const GdkRectangle form = ToPixels(0, 0, width_, height_, units);
  gtk_widget_set_size_request(fixed_, form.width, form.height);
}

GtkFormDialog::~GtkFormDialog() { gtk_widget_destroy(window_); }

GtkFormDialog::Control* GtkFormDialog::Find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

GtkFormDialog::Control* GtkFormDialog::Find(int id, ControlKind kind) {
  Control* control = Find(id);
  return control != nullptr && control->kind == kind ? control : nullptr;
}

std::wstring GtkFormDialog::GetText(int id, std::size_t maxChars) {
  const Control* control = Find(id);
  const char* text = control == nullptr ? nullptr : TextOf(control->kind, control->widget);
  if (text == nullptr) return {};
  return WideFromUtf8(text).value_or(std::wstring()).substr(0, maxChars);
}

void GtkFormDialog::SetText(int id, std::wstring_view text) {
  const Control* control = Find(id);
  if (control == nullptr) return;
  const std::string utf8 = Utf8FromWide(text);
  switch (control->kind) {
    case ControlKind::kLabel:
      gtk_label_set_text(GTK_LABEL(control->widget), utf8.c_str());
      break;
    case ControlKind::kEdit:
      gtk_entry_set_text(GTK_ENTRY(control->widget), utf8.c_str());
      break;
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton:
    case ControlKind::kCheckBox:
      gtk_button_set_label(GTK_BUTTON(control->widget), utf8.c_str());
      break;
    default:
      break;
  }
}

void GtkFormDialog::AddString(int id, std::wstring_view text) {
  if (const Control* list = Find(id, ControlKind::kDropDownList)) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(list->widget), Utf8FromWide(text).c_str());
  }
}

int GtkFormDialog::GetSelection(int id) {
  const Control* list = Find(id, ControlKind::kDropDownList);
  return list == nullptr ? kNoSelection : gtk_combo_box_get_active(GTK_COMBO_BOX(list->widget));
}

void GtkFormDialog::SetSelection(int id, int index) {
  const Control* list = Find(id, ControlKind::kDropDownList);
  if (list == nullptr) return;
  GtkComboBox* box = GTK_COMBO_BOX(list->widget);
  const int count = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(box), nullptr);
  gtk_combo_box_set_active(box, index >= 0 && index < count ? index : kNoSelection);
}

void GtkFormDialog::SetCheck(int id, bool checked) {
  const Control* box = Find(id, ControlKind::kCheckBox);
  if (box == nullptr) return;
  // Setting the mark emits "clicked"; only the user's clicks are commands.
  g_signal_handler_block(box->widget, box->onClicked);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box->widget), checked);
  g_signal_handler_unblock(box->widget, box->onClicked);
}

void GtkFormDialog::Show() {
  Layout();
  gtk_widget_show(window_);
  // The time of the event that asked for the form (a click on the status icon) lets the
  // window manager raise it over the window that has the focus.
  gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
}

void GtkFormDialog::Hide() { gtk_widget_hide(window_); }

void GtkFormDialog::Command(int id) {
  // A copy runs: the handler may destroy this dialog, and with it the handler itself.
  const DialogCommandHandler onCommand = onCommand_;
  if (onCommand) onCommand(id);
}

void GtkFormDialog::OnClicked(GtkButton*, gpointer data) {
  const Control& control = *static_cast<const Control*>(data);
  control.owner->Command(control.id);
}

gboolean GtkFormDialog::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  // Closing the window is the OK button's command; the owner decides whether it goes.
  static_cast<GtkFormDialog*>(self)->Command(kIdOk);
  return TRUE;
}

}  // namespace lanternix::platform
