#pragma once
// A small file system of its own (tmpfs) mounted over a folder, to fill the
// disk under a run.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace corwin::exporter::testing {

// A small file system of its own mounted over a folder of the test root, to
// fill the disk under the run. Only the superuser may mount one; elsewhere
// the tests that need it are skipped.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::filesystem::path& folder, const std::string& size)
        : folder_(folder) {
        std::filesystem::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    void remount(const std::string& size, bool readOnly = false) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        ASSERT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", flags, ("size=" + size).c_str()), 0)
            << std::strerror(errno);
    }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace corwin::exporter::testing
