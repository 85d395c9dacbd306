// Helpers shared by the fuzz targets and their corpus replay.
#pragma once

#include <string>

namespace vesk::fuzz {

// Creates a private temporary directory and makes it the current one, so
// that the files a target writes stay out of the way.
void EnterScratchDirectory();
void WriteScratchFile(const std::string& name, const std::string& contents);
// The programs print a lot; the fuzzer needs none of it.
void SilenceStdout();

}  // namespace vesk::fuzz
