// The addon plugin of plenx.
#include <string>
#include <vector>

#include "commands/entry.h"

int main(int argc, char** argv) { return addon::commands::Main(std::vector<std::string>(argv + 1, argv + argc)); }
