#include "platform/desktop/main_window_view.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <charconv>
#include <cmath>

#include "platform/linux/desktop/gtk_session.h"
#include "platform/linux/desktop/webkit_web_view.h"
#include "platform/linux/desktop/window_logo.h"

namespace platform {
namespace {

// The colour as CSS for GTK, in the C locale's form whatever the process's locale is: GTK
// refuses an alpha written "0,500".
std::string CssColor(Argb color) {
    char alpha[16];
    char* end =
        std::to_chars(alpha, alpha + sizeof alpha, color.A() / 255.0, std::chars_format::fixed, 3)
            .ptr;
    return "rgba(" + std::to_string(color.R()) + "," + std::to_string(color.G()) + "," +
           std::to_string(color.B()) + "," + std::string(alpha, end) + ")";
}

constexpr int kTitleBarHeight = 48;

// The window: a title bar of our own (so that it takes the palette), and under it an overlay
// whose base is the web view's place and whose top layer is the loading panel.
class GtkMainWindowView final : public IMainWindowView {
public:
    GtkMainWindowView() {
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        g_object_ref_sink(window_);
        gtk_widget_set_name(GTK_WIDGET(window_), "lumo-window");

        titleBar_ = gtk_header_bar_new();
        gtk_widget_set_name(titleBar_, "lumo-titlebar");
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titleBar_), TRUE);
        gtk_widget_set_size_request(titleBar_, -1, kTitleBarHeight);
        gtk_window_set_titlebar(window_, titleBar_);

        GtkWidget* overlay = gtk_overlay_new();
        gtk_widget_set_name(overlay, "lumo-root");
        content_ = overlay;
        gtk_container_add(GTK_CONTAINER(window_), overlay);

        webViewPlace_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_name(webViewPlace_, "lumo-webview-place");
        gtk_container_add(GTK_CONTAINER(overlay), webViewPlace_);

        loadingPanel_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
        gtk_widget_set_name(loadingPanel_, "lumo-loading");
        gtk_widget_set_halign(loadingPanel_, GTK_ALIGN_FILL);
        gtk_widget_set_valign(loadingPanel_, GTK_ALIGN_FILL);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), loadingPanel_);

        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
        gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
        gtk_widget_set_vexpand(column, TRUE);
        gtk_container_add(GTK_CONTAINER(loadingPanel_), column);

        logo_ = gtk_drawing_area_new();
        gtk_widget_set_size_request(logo_, linux_gtk::kLogoSize, linux_gtk::kLogoSize);
        gtk_widget_set_halign(logo_, GTK_ALIGN_CENTER);
        g_signal_connect(logo_, "draw", G_CALLBACK(&OnDrawLogo), this);
        gtk_container_add(GTK_CONTAINER(column), logo_);

        ring_ = gtk_spinner_new();
        gtk_widget_set_name(ring_, "lumo-ring");
        gtk_widget_set_size_request(ring_, 40, 40);
        gtk_widget_set_halign(ring_, GTK_ALIGN_CENTER);
        gtk_spinner_start(GTK_SPINNER(ring_));
        gtk_container_add(GTK_CONTAINER(column), ring_);

        status_ = AddLine(column, "lumo-status");
        progress_ = AddLine(column, "lumo-progress");
        error_ = AddLine(column, "lumo-error");
        gtk_label_set_line_wrap(GTK_LABEL(error_), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(error_), 60);
        gtk_label_set_justify(GTK_LABEL(error_), GTK_JUSTIFY_CENTER);

        css_ = gtk_css_provider_new();
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                                  GTK_STYLE_PROVIDER(css_),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        UpdateCss();

        gtk_widget_show_all(titleBar_);
        gtk_widget_show_all(overlay);
        gtk_widget_hide(progress_);
        gtk_widget_hide(error_);

        g_signal_connect(window_, "delete-event", G_CALLBACK(&OnDeleteEvent), this);
        g_signal_connect(window_, "show", G_CALLBACK(&OnVisibilityChanged), this);
        g_signal_connect(window_, "hide", G_CALLBACK(&OnVisibilityChanged), this);
    }

    ~GtkMainWindowView() override {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(logo_, this);
        webView_.reset();
        gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                                     GTK_STYLE_PROVIDER(css_));
        g_object_unref(css_);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }

    void SetTitle(const std::string& title) override {
        gtk_window_set_title(window_, title.c_str());
    }

    void SetFixedSize(int width, int height) override {
        gtk_widget_set_size_request(content_, width, std::max(0, height - kTitleBarHeight));
        gtk_window_set_resizable(window_, FALSE);
    }

    void CenterOnScreen() override {
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        if (!gtk_widget_get_realized(GTK_WIDGET(window_))) return;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window_)));
        if (monitor == nullptr) return;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        gtk_window_move(window_, area.x + (area.width - width) / 2,
                        area.y + (area.height - height) / 2);
    }

    void SetIcon(const std::filesystem::path& iconFile) override {
        if (iconFile.empty()) {
            gtk_window_set_icon(window_, nullptr);
            return;
        }
        gtk_window_set_icon_from_file(window_, iconFile.c_str(), nullptr);
    }

    void Show() override {
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_deiconify(window_);
    }
    void Hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
    void BringToFront() override { gtk_window_present(window_); }
    bool IsVisible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
    void Close() override { gtk_window_close(window_); }

    void SetClosingHandler(std::function<bool()> cancelClose) override {
        cancelClose_ = std::move(cancelClose);
    }
    void SetVisibilityChangedHandler(std::function<void()> changed) override {
        visibilityChanged_ = std::move(changed);
    }

    WindowId NativeId() const override {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
        if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
        return gdk_x11_window_get_xid(window);
    }

    void SetLoadingPanelVisible(bool visible) override {
        gtk_widget_set_visible(loadingPanel_, visible);
    }
    bool IsLoadingPanelVisible() const override { return gtk_widget_get_visible(loadingPanel_); }
    void SetRingOpacity(double opacity) override { gtk_widget_set_opacity(ring_, opacity); }
    double RingOpacity() const override { return gtk_widget_get_opacity(ring_); }
    void SetStatusText(const std::string& text) override {
        gtk_label_set_text(GTK_LABEL(status_), text.c_str());
    }
    std::string StatusText() const override { return gtk_label_get_text(GTK_LABEL(status_)); }
    void SetStatusVisible(bool visible) override { gtk_widget_set_visible(status_, visible); }
    bool IsStatusVisible() const override { return gtk_widget_get_visible(status_); }
    void SetProgressText(const std::string& text) override {
        gtk_label_set_text(GTK_LABEL(progress_), text.c_str());
    }
    std::string ProgressText() const override { return gtk_label_get_text(GTK_LABEL(progress_)); }
    void SetProgressVisible(bool visible) override { gtk_widget_set_visible(progress_, visible); }
    bool IsProgressVisible() const override { return gtk_widget_get_visible(progress_); }
    void SetErrorText(const std::string& text) override {
        gtk_label_set_text(GTK_LABEL(error_), text.c_str());
    }
    void SetErrorVisible(bool visible) override { gtk_widget_set_visible(error_, visible); }
    bool IsErrorVisible() const override { return gtk_widget_get_visible(error_); }

    void SetBackgroundColor(Argb color) override {
        background_ = color;
        UpdateCss();
    }
    void SetLogoColor(Argb color) override {
        logoColor_ = color;
        gtk_widget_queue_draw(logo_);
    }
    void SetRingColor(Argb color) override {
        ringColor_ = color;
        UpdateCss();
    }
    void SetTextColor(Argb color) override {
        textColor_ = color;
        UpdateCss();
    }
    void SetCaptionButtonColor(Argb color) override {
        captionColor_ = color;
        UpdateCss();
    }

    IWebView& CreateWebView(const WebViewEnvironment& environment) override {
        if (!webView_) {
            webView_ = linux_web::MakeWebKitView(environment, GTK_CONTAINER(webViewPlace_));
        }
        return *webView_;
    }

    IWebView* WebView() override { return webView_.get(); }

private:
    static GtkWidget* AddLine(GtkWidget* column, const char* name) {
        GtkWidget* label = gtk_label_new("");
        gtk_widget_set_name(label, name);
        gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
        gtk_container_add(GTK_CONTAINER(column), label);
        return label;
    }

    void UpdateCss() {
        std::string background = CssColor(background_);
        std::string caption = CssColor(captionColor_);
        // The window has a fixed size: no resize borders or shadow around it.
        std::string css =
            "#lumo-window, #lumo-window.solid-csd { margin: 0; padding: 0; border: none; "
            "box-shadow: none; }\n"
            "#lumo-window decoration { margin: 0; padding: 0; border: none; box-shadow: none; }\n"
            "#lumo-root, #lumo-loading, #lumo-webview-place { background-color: " +
            background +
            "; }\n"
            "#lumo-titlebar { background: " +
            background +
            "; border: none; box-shadow: none; }\n"
            "#lumo-titlebar .title, #lumo-titlebar button { color: " +
            caption +
            "; background: transparent; border: none; box-shadow: none; }\n"
            "#lumo-ring { color: " +
            CssColor(ringColor_) +
            "; }\n"
            "#lumo-status, #lumo-progress, #lumo-error { color: " +
            CssColor(textColor_) + "; font-size: 15px; }\n";
        gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
    }

    static gboolean OnDrawLogo(GtkWidget* widget, cairo_t* cairo, gpointer self) {
        auto* view = static_cast<GtkMainWindowView*>(self);
        linux_gtk::DrawLogo(cairo, gtk_widget_get_allocated_width(widget),
                            gtk_widget_get_allocated_height(widget), view->logoColor_);
        return TRUE;
    }

    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
        auto* view = static_cast<GtkMainWindowView*>(self);
        bool cancel = view->cancelClose_ && view->cancelClose_();
        // The window object stays; a close that goes ahead only takes it off the screen.
        if (!cancel) gtk_widget_hide(GTK_WIDGET(view->window_));
        return TRUE;
    }

    static void OnVisibilityChanged(GtkWidget*, gpointer self) {
        auto* view = static_cast<GtkMainWindowView*>(self);
        if (view->visibilityChanged_) view->visibilityChanged_();
    }

    GtkWindow* window_ = nullptr;
    GtkWidget* titleBar_ = nullptr;
    GtkWidget* content_ = nullptr;
    GtkWidget* webViewPlace_ = nullptr;
    GtkWidget* loadingPanel_ = nullptr;
    GtkWidget* logo_ = nullptr;
    GtkWidget* ring_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* progress_ = nullptr;
    GtkWidget* error_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    Argb background_{0xFFFFFFFFu};
    Argb logoColor_{0xFF000000u};
    Argb ringColor_{0xFF000000u};
    Argb textColor_{0xFF000000u};
    Argb captionColor_{0xFF000000u};
    std::unique_ptr<IWebView> webView_;
    std::function<bool()> cancelClose_;
    std::function<void()> visibilityChanged_;
};

}  // namespace

std::unique_ptr<IMainWindowView> MakeMainWindowView() {
    linux_gtk::StartGtk();
    return std::make_unique<GtkMainWindowView>();
}

}  // namespace platform
