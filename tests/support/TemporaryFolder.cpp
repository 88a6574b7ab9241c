/*
 * Makes a uniquely named folder under the system temporary folder with mkdtemp, throws when that
 * fails, and removes it with everything in it on destruction, ignoring errors.
 */
#include "TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace parlane::test {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "parlane-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace parlane::test
