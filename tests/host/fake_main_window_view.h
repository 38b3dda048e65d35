/*
 * Lets window logic run without a display or a browser by recording what it asks for in public
 * fields that a test reads back. Handlers registered by the logic are kept as plain functions, so
 * a test raises an event by calling the stored one. The window fake makes and owns the web view
 * fake on the first successful CreateWebView, and a test reaches it from then on through Web.
 * Nothing here starts a thread or queues work: a callback runs inside the call that triggers it,
 * or when the test calls the stored one.
 */
#pragma once
// A main-window view and web view that remember what was done to them, for the window's logic.
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop/main_window_view.h"

namespace host::testing {

// Calls notes only clearing, settings, background and navigation, in the order they came, so a
// test can check that order. Cookies, posted messages and handler registration leave no entry
// there.
class FakeWebView final : public platform::IWebView {
public:
    // The clear stays pending until the test calls ClearDone, which lets it look at the state in
    // between. A second clear replaces the callback of the first.
    void ClearDiskCacheAndServiceWorkers(platform::WebViewDone done) override {
        Calls.push_back("clear");
        ClearDone = std::move(done);
    }
    void ApplySettings(const platform::BrowserSettings& settings) override {
        Calls.push_back("settings");
        Settings = settings;
    }
    void SetDefaultBackgroundColor(platform::Argb color) override {
        Calls.push_back("background");
        Background = color;
    }
    void Navigate(const std::string& url) override {
        Calls.push_back("navigate");
        Url = url;
    }
    // Gives the last URL passed to Navigate at once, whether or not a completed navigation was
    // raised, and an empty string before the first.
    std::string Source() const override { return Url; }
    // Both views are copied into owned strings, since the text behind them need not outlive the
    // call.
    void PostJson(std::string_view json, std::string_view origin) override {
        Posted.emplace_back(json, origin);
    }
    void SetWebMessageHandler(std::function<void(const platform::WebMessage&)> h) override {
        MessageReceived = std::move(h);
    }
    void SetNavigationCompletedHandler(
        std::function<void(const platform::NavigationResult&)> h) override {
        NavigationCompleted = std::move(h);
    }
    void SetNewWindowHandler(std::function<void(const std::string&)> h) override {
        NewWindowRequested = std::move(h);
    }
    void SetProcessFailedHandler(std::function<void(const platform::ProcessFailure&)> h) override {
        ProcessFailed = std::move(h);
    }
    // Answers before it returns and hands over the whole jar whatever the URL is. The URL is only
    // noted in CookieUrls.
    void GetCookies(const std::string& url, platform::CookiesDone done) override {
        CookieUrls.push_back(url);
        done(Cookies, nullptr);
    }
    // A null exception pointer means success. With CookieFailure set the jar stays as it was and
    // the callback gets that failure. Accepted cookies are appended, so writing one name twice
    // leaves two entries.
    void AddOrUpdateCookie(const platform::Cookie& cookie, platform::WebViewDone done) override {
        if (!CookieFailure) Cookies.push_back(cookie);
        if (done) done(CookieFailure);
    }

    std::vector<std::string> Calls;
    platform::WebViewDone ClearDone;
    platform::BrowserSettings Settings;
    platform::Argb Background{0};
    std::string Url;
    std::vector<std::pair<std::string, std::string>> Posted;
    std::vector<platform::Cookie> Cookies;
    // When set, cookies are refused with it.
    std::exception_ptr CookieFailure;
    std::vector<std::string> CookieUrls;
    std::function<void(const platform::WebMessage&)> MessageReceived;
    std::function<void(const platform::NavigationResult&)> NavigationCompleted;
    std::function<void(const std::string&)> NewWindowRequested;
    std::function<void(const platform::ProcessFailure&)> ProcessFailed;
};

class FakeMainWindowView final : public platform::IMainWindowView {
public:
    void SetTitle(const std::string& title) override { Title = title; }
    void SetFixedSize(int width, int height) override {
        Width = width;
        Height = height;
    }
    void CenterOnScreen() override { Centred = true; }
    void SetIcon(const std::filesystem::path& icon) override { Icon = icon; }
    void Show() override { SetVisible(true); }
    void Hide() override { SetVisible(false); }
    void BringToFront() override { ++BroughtToFront; }
    bool IsVisible() const override { return Visible; }
    // A closing handler that returns true cancels the close and the window stays visible. With no
    // handler, or one that returns false, closing only hides it.
    void Close() override {
        if (!(ClosingHandler && ClosingHandler())) SetVisible(false);
    }
    void SetClosingHandler(std::function<bool()> h) override { ClosingHandler = std::move(h); }
    void SetVisibilityChangedHandler(std::function<void()> h) override {
        VisibilityChanged = std::move(h);
    }
    platform::WindowId NativeId() const override { return 0; }

    void SetLoadingPanelVisible(bool v) override { PanelVisible = v; }
    bool IsLoadingPanelVisible() const override { return PanelVisible; }
    void SetRingOpacity(double o) override { Ring = o; }
    double RingOpacity() const override { return Ring; }
    void SetStatusText(const std::string& t) override { StatusTexts.push_back(t); }
    std::string StatusText() const override {
        return StatusTexts.empty() ? "" : StatusTexts.back();
    }
    void SetStatusVisible(bool v) override { StatusVisible = v; }
    bool IsStatusVisible() const override { return StatusVisible; }
    void SetProgressText(const std::string& t) override { Progress = t; }
    std::string ProgressText() const override { return Progress; }
    void SetProgressVisible(bool v) override { ProgressVisible = v; }
    bool IsProgressVisible() const override { return ProgressVisible; }
    void SetErrorText(const std::string& t) override { ErrorText = t; }
    void SetErrorVisible(bool v) override { ErrorVisible = v; }
    bool IsErrorVisible() const override { return ErrorVisible; }

    void SetBackgroundColor(platform::Argb c) override { Paint("background", c); }
    void SetLogoColor(platform::Argb c) override { Paint("logo", c); }
    void SetRingColor(platform::Argb c) override { Paint("ring", c); }
    void SetTextColor(platform::Argb c) override { Paint("text", c); }
    void SetCaptionButtonColor(platform::Argb c) override { Paint("caption", c); }

    // The failure is thrown before anything is stored, so a failed attempt leaves Environment and
    // Web untouched. A later call returns the same web view with its record intact, but overwrites
    // Environment.
    platform::IWebView& CreateWebView(const platform::WebViewEnvironment& environment) override {
        if (FailCreation) throw platform::WebViewError("no browser");
        Environment = environment;
        if (!Web) Web = std::make_unique<FakeWebView>();
        return *Web;
    }
    platform::IWebView* WebView() override { return Web.get(); }

    // The error state as the window shows it.
    bool InErrorState() const {
        // The exact comparison with zero works because SetRingOpacity stores its value unchanged.
        // The error text is not looked at.
        return Ring == 0 && !StatusVisible && !ProgressVisible && ErrorVisible;
    }

    std::string Title;
    int Width = 0, Height = 0;
    bool Centred = false;
    std::filesystem::path Icon;
    bool Visible = false;
    int BroughtToFront = 0;
    std::function<bool()> ClosingHandler;
    std::function<void()> VisibilityChanged;
    // The initial values describe a window that is still loading: panel, ring and status showing,
    // progress and error hidden.
    bool PanelVisible = true;
    double Ring = 1;
    std::vector<std::string> StatusTexts;
    bool StatusVisible = true;
    std::string Progress;
    bool ProgressVisible = false;
    std::string ErrorText;
    bool ErrorVisible = false;
    // Every palette row as it was painted, in order.
    std::vector<std::pair<std::string, platform::Argb>> Painted;
    bool FailCreation = false;
    platform::WebViewEnvironment Environment;
    std::unique_ptr<FakeWebView> Web;

private:
    // The colour setters share one list, so the order across rows and repeated paints can both be
    // checked.
    void Paint(const std::string& row, platform::Argb color) { Painted.emplace_back(row, color); }
    void SetVisible(bool visible) {
        // Showing a visible window raises nothing. Visible is updated before the handler runs, so
        // a handler that asks IsVisible gets the new state.
        bool changed = Visible != visible;
        Visible = visible;
        if (changed && VisibilityChanged) VisibilityChanged();
    }
};

}  // namespace host::testing
