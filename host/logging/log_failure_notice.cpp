#include "host/logging/log_failure_notice.h"

#include <iostream>

namespace host {

LogFailureNotice& LogFailureNotice::OnStandardError() {
    // Never destroyed: the writers of the log files may still report while the process ends.
    static LogFailureNotice* const notice = new LogFailureNotice(std::cerr);
    return *notice;
}

void LogFailureNotice::Report(const std::filesystem::path& file, std::string_view reason) {
    std::lock_guard lock(mutex_);
    if (reported_) return;
    reported_ = true;
    out_ << "vorlix-lumo: cannot write the log file " << file.string() << " (" << reason
         << "); entries that cannot be written are lost" << std::endl;
}

}  // namespace host
