/*
 * A fake SystemFigures whose defaults describe one whole computer, served from plain fields. The
 * WithFakeFigures fixture installs it before each test and removes it afterwards, and tests reach
 * it through fake() to change figures before calling the code under test.
 */
#pragma once
// A computer described by the test, installed as the thread's figures for
// the lifetime of the fixture.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "toolbox/core/system_figures.h"

namespace corwin::toolbox::testing {

struct FakeFigures : SystemFigures {
    std::optional<VersionRecord> versionRecord = VersionRecord{5, 1, 2600, 2, "  Service Pack 3 "};
    ProcessorRecord processorRecord{1, 586, 393222};
    MemoryStatus memoryStatus{40, 536870912, 322122547, 0, 0, 0, 0};
    // Drives are looked up by letter. A letter absent from the map, or an entry holding nullopt,
    // gives no figures, and the entry under 0 answers a call with 0.
    std::map<char, std::optional<DiskFigures>> disks{{'C', DiskFigures{1000, 750, 750}},
                                                     {0, DiskFigures{1000, 700, 700}}};
    ScreenFigures screenFigures{1024, 768, 1, 32};
    bool mouse = true;
    std::optional<std::pair<std::int32_t, std::int32_t>> pointerPosition{{10, 20}};

    std::optional<VersionRecord> version() override { return versionRecord; }
    ProcessorRecord processor() override { return processorRecord; }
    MemoryStatus memory() override { return memoryStatus; }
    std::optional<DiskFigures> disk(char drive) override {
        const auto it = disks.find(drive);
        // Both cases end in nullopt, so a test can make a drive unreadable either by erasing it or
        // by storing nullopt.
        return it == disks.end() ? std::nullopt : it->second;
    }
    ScreenFigures screen() override { return screenFigures; }
    bool mousePresent() override { return mouse; }
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer() override {
        return pointerPosition;
    }
    std::string windowsFolder() override { return ""; }
    std::string systemFolder() override { return ""; }
    bool requestRestart() override { return false; }
};

class WithFakeFigures : public ::testing::Test {
  protected:
    void SetUp() override { setSystemFigures(fake_); }
    // Reset to null so no later test sees this test's fake.
    void TearDown() override { setSystemFigures(nullptr); }
    FakeFigures& fake() { return *fake_; }

  private:
    // The pointer is shared, so the installed figures and fake() are the same object.
    std::shared_ptr<FakeFigures> fake_ = std::make_shared<FakeFigures>();
};

}  // namespace corwin::toolbox::testing
