// The process's facts as Windows gives them. Only the name is needed by
// what is built for Windows so far; the arguments, the account names and
// the unique names come with the parts of the tool that use them.
#include <windows.h>

#include <string>

#include "base/WbProcessInfo.h"

const WbString& WbProcessInfo::processName() {
  if (!processName_) {
    // The program's file name without its folder and extension, as the
    // loader found it (no command line is parsed for it).
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string name(path, path + (length < MAX_PATH ? length : 0));
    name.erase(0, name.find_last_of(u"\\/") + 1);
    if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) {
      name.erase(dot);
    }
    processName_ = WbString::fromUTF16(name);
  }
  return *processName_;
}
