/*
 * Runs the region lookup and the two update checks in the background and brings their effects back
 * to the UI thread. Each method collects what it needs from the window on the calling thread,
 * hands blocking work to the background runner, and posts the answer to `done`. Display changes
 * and answers share one kind of guarded post, which drops the work once the StartupChecks object
 * is gone. The background work holds shared pointers to what it uses, so it can outlast that
 * object.
 */
#include "host/startup/startup_checks.h"

#include <mutex>
#include <optional>

#include "host/window/main_window.h"

namespace host {

namespace {

using Post = std::function<void(std::function<void()>)>;

// The loading panel of the main window as the checks change it from their thread: every change
// is handed to the UI thread, in order. Made on the UI thread, where it notes what the overlay
// download's display will have to set back.
class WindowUpdateDisplay final : public IUpdateDisplay {
public:
    WindowUpdateDisplay(MainWindow& window, Post post)
        : window_(window),
          post_(std::move(post)),
          panelVisible_(window.View().IsLoadingPanelVisible()),
          ringOpacity_(window.View().RingOpacity()),
          statusVisible_(window.View().IsStatusVisible()),
          errorVisible_(window.View().IsErrorVisible()) {}

    void SetStatusText(const std::string& text) override {
        if (!Changed(lastStatus_, text)) return;
        // Captures the window and a copy of the text rather than `this`, because the display may
        // be gone by the time the UI thread runs the work.
        post_([&window = window_, text] { window.View().SetStatusText(text); });
    }

    void ShowErrorState() override {
        post_([&window = window_] { window.ShowErrorState(); });
    }

    void ShowOverlayDownload() override {
        post_([&window = window_] {
            platform::IMainWindowView& view = window.View();
            view.SetLoadingPanelVisible(true);
            view.SetRingOpacity(1);
            view.SetStatusVisible(false);
            view.SetErrorVisible(false);
            view.SetProgressVisible(true);
        });
    }

    void SetProgressText(const std::string& text) override {
        if (!Changed(lastProgress_, text)) return;
        post_([&window = window_, text] { window.View().SetProgressText(text); });
    }

    void RestoreAfterOverlayDownload() override {
        // Puts back the values read by the constructor, not those in force just before the
        // download, and hides the progress line.
        post_([&window = window_, panel = panelVisible_, ring = ringOpacity_,
               status = statusVisible_, error = errorVisible_] {
            platform::IMainWindowView& view = window.View();
            view.SetLoadingPanelVisible(panel);
            view.SetRingOpacity(ring);
            view.SetStatusVisible(status);
            view.SetErrorVisible(error);
            view.SetProgressVisible(false);
        });
    }

private:
    // A line is handed to the UI thread only when its text changes (a download reports the same
    // percentage for many pieces).
    bool Changed(std::optional<std::string>& last, const std::string& text) {
        // `last` starts without a value, which equals no text, so the first line is passed on even
        // when it is empty. Reports of 41, 41 and 42 percent hand over two lines.
        std::lock_guard lock(mutex_);
        if (last == text) return false;
        last = text;
        return true;
    }

    MainWindow& window_;
    Post post_;
    const bool panelVisible_;
    const double ringOpacity_;
    const bool statusVisible_;
    const bool errorVisible_;
    // Guards both remembered texts below.
    std::mutex mutex_;
    std::optional<std::string> lastStatus_;
    std::optional<std::string> lastProgress_;
};

}  // namespace

std::shared_ptr<StartupChecks> StartupChecks::Make(Environment environment) {
    // Copied out because the lambdas below outlive `environment`; each call of them makes a fresh
    // client.
    auto makeClient = environment.makeClient;
    auto region = std::make_shared<RegionLookup>(RegionLookup::Dependencies{
        environment.addresses.CountryLookup(),
        [makeClient] { return makeClient(std::chrono::seconds(100)); },
        environment.config,
        environment.log,
    });
    UpdateChecks::Dependencies updates;
    updates.webAppAddress = [addresses = environment.addresses](std::string_view prefix) {
        return addresses.WebApp(prefix);
    };
    updates.makeClient = [makeClient] { return makeClient(std::chrono::seconds(100)); };
    // Made once here and shared by the installer and overlay downloads. The hour leaves room for a
    // large body, which may take far longer than a check request.
    updates.downloadClient = makeClient(std::chrono::hours(1));
    updates.launcher = environment.launcher;
    updates.wine = environment.wine;
    updates.log = environment.log;
    updates.localApplicationData = environment.localApplicationData;
    updates.overlayProgram = environment.overlayProgram;
    return std::make_shared<StartupChecks>(
        std::move(region), std::make_shared<UpdateChecks>(std::move(updates)),
        environment.dispatcher, std::move(environment.runInBackground));
}

StartupChecks::StartupChecks(std::shared_ptr<RegionLookup> region,
                             std::shared_ptr<UpdateChecks> updates,
                             std::shared_ptr<platform::IDispatcher> dispatcher,
                             std::function<void(std::function<void()>)> runInBackground)
    : region_(std::move(region)),
      updates_(std::move(updates)),
      dispatcher_(std::move(dispatcher)),
      runInBackground_(std::move(runInBackground)) {}

// Cancels posted work that has not run yet. The flag is a plain bool which that work reads, so the
// object has to be destroyed on the UI thread.
StartupChecks::~StartupChecks() {
    *alive_ = false;
}

std::function<void(std::function<void()>)> StartupChecks::PostWhileAlive() const {
    // Holds the flag weakly, so waiting work does not keep it in existence. The test is made when
    // the work runs, not when it is posted: work queued before the destruction is dropped too. It
    // fails when the flag is gone or when the destructor has set it to false.
    return [dispatcher = dispatcher_,
            alive = std::weak_ptr<bool>(alive_)](std::function<void()> work) {
        dispatcher->Post([alive, work = std::move(work)] {
            if (auto living = alive.lock(); living && *living) work();
        });
    };
}

void StartupChecks::FindRegion(MainWindow& /*window*/, std::function<void(std::string)> done) {
    // Captures the lookup by shared pointer and not `this`, so a lookup still blocking when these
    // checks are destroyed can finish; `post` then drops its answer.
    runInBackground_([region = region_, post = PostWhileAlive(), done = std::move(done)] {
        std::string found = region->FindRegion();
        post([done, found] { done(found); });
    });
}

void StartupChecks::CheckForUpdates(MainWindow& window,
                                    std::function<void(UpdateCheckResult)> done) {
    // Built here and not in the background work, because its constructor reads the view.
    auto display = std::make_shared<WindowUpdateDisplay>(window, PostWhileAlive());
    // The region prefix is read now, so the background thread works with its own copy instead of
    // asking the window.
    runInBackground_([updates = updates_, display, prefix = window.RegionPrefix(),
                      post = PostWhileAlive(), done = std::move(done)] {
        const UpdateCheckResult result = updates->CheckForUpdates(prefix, *display);
        // Queued after the display changes that the check itself posted.
        post([done, result] { done(result); });
    });
}

void StartupChecks::UpdateOverlay(MainWindow& window,
                                  std::function<void(bool, std::exception_ptr)> done) {
    auto display = std::make_shared<WindowUpdateDisplay>(window, PostWhileAlive());
    runInBackground_([updates = updates_, display, prefix = window.RegionPrefix(),
                      post = PostWhileAlive(), done = std::move(done)] {
        // Stays false when the check throws, so `done` gets false with the exception. A check that
        // fails without throwing gives false with a null pointer, and a successful one true with a
        // null pointer.
        bool ready = false;
        std::exception_ptr failure;
        try {
            ready = updates->UpdateOverlay(prefix, *display);
        } catch (...) {
            // An exception does not cross threads by itself; the pointer carries it, whatever its
            // type, to `done` on the UI thread.
            failure = std::current_exception();
        }
        post([done, ready, failure] { done(ready, failure); });
    });
}

}  // namespace host
