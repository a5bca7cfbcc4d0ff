#pragma once

#include <string>
#include <vector>

namespace marrowvane {

// The program's arguments without the program itself, as UTF-8 texts.
std::vector<std::string> CommandLineArgumentsUtf8(int argc, const char* const* argv);

// An argument as UTF-8: capped at 32767 UTF-16 units; a text that is not valid
// UTF-8 becomes empty.
std::string ArgumentToUtf8(const std::string& argument);

}  // namespace marrowvane
