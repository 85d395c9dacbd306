// Helpers shared by the fuzz targets and their corpus replay.
#pragma once

#include <string>

namespace vesk::fuzz {

// Once per process: creates a private temporary directory and makes it the
// current one, so that the files a target writes stay out of the way, and
// silences stdout (the programs print a lot; the fuzzer needs none of it).
// True on the first call only, when a target writes its fixed files.
bool EnterQuietScratchDirectoryOnce();
void WriteScratchFile(const std::string& name, const std::string& contents);

}  // namespace vesk::fuzz
