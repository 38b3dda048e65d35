/*
 * Runs the UI thread's main loop and lets any thread hand work to it. Post queues work and
 * attaches one idle source, whose Drain call takes the whole queue and runs it outside the lock.
 * Delayed work waits on a timer and then goes through the same queue. The loop and the sources use
 * the default GLib context, and destroying the loop closes the dispatcher, which others may still
 * hold.
 */
#include "platform/desktop/ui_loop.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/linux/desktop/gtk_session.h"

namespace platform {
namespace {

// Work posted from any thread, run on the default GLib main context, in posting order. One idle
// source drains the queue; it is added when the queue stops being empty.
class GlibDispatcher final : public IDispatcher,
                             public std::enable_shared_from_this<GlibDispatcher> {
public:
    void Post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(work));
        // A source already attached will take this item too: three posts before a drain make one
        // source and one batch of three.
        if (scheduled_) return;
        scheduled_ = true;
        GSource* source = g_idle_source_new();
        // Idle sources default to a lower priority, where redraws and input could hold posted work
        // back.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        // The source holds a shared_ptr, so the dispatcher lives until the source is destroyed.
        g_source_set_callback(
            source, &GlibDispatcher::Drain, new std::shared_ptr<GlibDispatcher>(shared_from_this()),
            [](gpointer data) { delete static_cast<std::shared_ptr<GlibDispatcher>*>(data); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

    void PostDelayed(std::chrono::milliseconds delay, std::function<void()> work) override {
        auto self = shared_from_this();
        auto* timed = new std::pair<std::shared_ptr<GlibDispatcher>, std::function<void()>>(
            std::move(self), std::move(work));
        // A negative delay counts as zero, because the cast to unsigned would turn it into a very
        // long wait.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
            [](gpointer data) -> gboolean {
                auto* entry =
                    static_cast<std::pair<std::shared_ptr<GlibDispatcher>, std::function<void()>>*>(
                        data);
                // Joins the queue, so that it keeps its place behind work posted before it ran.
                entry->first->Post(std::move(entry->second));
                return G_SOURCE_REMOVE;
            },
            timed,
            [](gpointer data) {
                delete static_cast<
                    std::pair<std::shared_ptr<GlibDispatcher>, std::function<void()>>*>(data);
            });
    }

    // Drops what is queued and refuses further posts.
    void Close() {
        // Declared before the lock and so destroyed after it: destructors of dropped work may call
        // Post without blocking on the mutex.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }

private:
    static gboolean Drain(gpointer data) {
        auto& self = *static_cast<std::shared_ptr<GlibDispatcher>*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(self->mutex_);
            // Work posted while this batch runs enters the emptied queue and, with the flag
            // cleared, attaches a new source. It runs in a later pass, so work that reposts itself
            // cannot trap the loop here.
            batch.swap(self->queue_);
            self->scheduled_ = false;
        }
        for (auto& work : batch) {
            // Checked before each item, since an earlier one may have closed the dispatcher; the
            // rest of the batch is then dropped.
            if (self->IsClosed()) break;
            RunCaught(work);
        }
        return G_SOURCE_REMOVE;
    }

    // Nothing may unwind through GLib's frames: a failure of posted work ends that work only.
    static void RunCaught(const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "posted work failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "posted work failed\n");
        }
    }

    bool IsClosed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
    bool closed_ = false;
};

class GtkUiLoop final : public IUiLoop {
public:
    GtkUiLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}
    ~GtkUiLoop() override {
        dispatcher_->Close();
        g_main_loop_unref(loop_);
    }

    std::shared_ptr<IDispatcher> Dispatcher() override { return dispatcher_; }

    void Run() override {
        // A Quit made before Run is honoured once: this Run returns immediately and the next one
        // runs normally.
        if (quitRequested_) {
            quitRequested_ = false;
            return;
        }
        g_main_loop_run(loop_);
    }

    void Quit() override {
        if (g_main_loop_is_running(loop_)) {
            g_main_loop_quit(loop_);
        } else {
            quitRequested_ = true;
        }
    }

private:
    GMainLoop* loop_;
    std::shared_ptr<GlibDispatcher> dispatcher_ = std::make_shared<GlibDispatcher>();
    bool quitRequested_ = false;
};

}  // namespace

std::unique_ptr<IUiLoop> MakeUiLoop() {
    linux_gtk::StartGtk();
    return std::make_unique<GtkUiLoop>();
}

}  // namespace platform
