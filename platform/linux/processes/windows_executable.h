#pragma once
// Whether a program file is a Windows program, which runs under Wine: its file starts with "MZ".

namespace platform::linux_detail {

// For the regular file open for reading at `file`; its offset is left as it was.
bool StartsAsWindowsExecutable(int file);

}  // namespace platform::linux_detail
