#include "platform/linux/files/trusted_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/linux/files/folder_writers.h"

namespace platform::linux_detail {

namespace fs = std::filesystem;

UntrustedPath::UntrustedPath(Reason reason, fs::path where, uid_t owner, bool atFile)
    : std::runtime_error(where.string() + (reason == Reason::AnotherUsersEntry
                                               ? " belongs to another user"
                                               : " may be written by other users")),
      reason_(reason),
      where_(std::move(where)),
      owner_(owner),
      atFile_(atFile) {}

bool OwnOrRoots(const struct stat& status) {
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

namespace {

// The judge of a trusted walk, with what it must still see before the walk may end.
class TrustJudge {
public:
    TrustJudge()
        : judge_{
              .folder = [this](const fs::path& folder,
                               const struct stat& status) { Folder(folder, status); },
              .link = [this](const fs::path& link,
                             const struct stat& status) { Entry(link, status); },
              .file =
                  [this](const fs::path& file, const struct stat& status) {
                      Entry(file, status, true);
                      if (OthersMayWrite(status)) {
                          throw UntrustedPath(UntrustedPath::Reason::OthersMayWrite, file,
                                              status.st_uid, true);
                      }
                  },
          } {}

    TrustJudge(const TrustJudge&) = delete;
    TrustJudge& operator=(const TrustJudge&) = delete;

    const WalkJudge& Judge() const { return judge_; }

    // The walk has ended: it may not end in a sticky folder it came to last.
    void Ended() const {
        if (sticky_) {
            throw UntrustedPath(UntrustedPath::Reason::OthersMayWrite, sticky_->folder,
                                sticky_->owner);
        }
    }

private:
    // An entry of this user's or root's, where a sticky folder before it leads.
    void Entry(const fs::path& where, const struct stat& status, bool file = false) {
        if (!OwnOrRoots(status)) {
            throw UntrustedPath(UntrustedPath::Reason::AnotherUsersEntry, where, status.st_uid,
                                file);
        }
        sticky_.reset();
    }

    void Folder(const fs::path& folder, const struct stat& status) {
        Entry(folder, status);
        if (!OthersMayWrite(status)) return;
        if ((status.st_mode & S_ISVTX) == 0) {
            throw UntrustedPath(UntrustedPath::Reason::OthersMayWrite, folder, status.st_uid);
        }
        sticky_ = OpenSticky{folder, status.st_uid};
    }

    // A sticky folder that others may write, passed only once the walk comes on to an entry of
    // this user's or root's in it.
    struct OpenSticky {
        fs::path folder;
        uid_t owner;
    };
    std::optional<OpenSticky> sticky_;
    WalkJudge judge_;
};

}  // namespace

ReachedFolder WalkTrusted(const fs::path& path) {
    TrustJudge judge;
    ReachedFolder reached = WalkJudged(path, judge.Judge());
    judge.Ended();
    return reached;
}

ReachedFile WalkTrustedToFile(const fs::path& path) {
    TrustJudge judge;
    ReachedFile reached = WalkJudgedToFile(path, judge.Judge());
    judge.Ended();
    return reached;
}

}  // namespace platform::linux_detail
