#pragma once
// A copy of the component registry with some registrations left out, in force
// for as long as the object lives: how tests see a client machine where a
// library is not installed.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/text.h"

namespace corwin::test_support {

class RegistryWithout {
  public:
    // Leaves out every section whose header holds one of `names` (a library's
    // programmatic-name prefix such as "QuendaSys." or a class id), without
    // regard to case.
    RegistryWithout(const std::filesystem::path& folder, std::initializer_list<std::string> names)
        : copy_(folder / "components.ini") {
        std::ifstream in(com::registryPath());
        std::ofstream out(copy_);
        std::string line;
        bool skipping = false;
        while (std::getline(in, line)) {
            if (line.starts_with("[")) {
                skipping = false;
                for (const std::string& name : names)
                    if (UCase(line).find(UCase(name)) != std::string::npos) skipping = true;
            }
            if (!skipping) out << line << "\n";
        }
        ::setenv("CORWIN_REGISTRY", copy_.c_str(), 1);
    }
    ~RegistryWithout() { ::unsetenv("CORWIN_REGISTRY"); }
    RegistryWithout(const RegistryWithout&) = delete;
    RegistryWithout& operator=(const RegistryWithout&) = delete;

  private:
    std::filesystem::path copy_;
};

}  // namespace corwin::test_support
