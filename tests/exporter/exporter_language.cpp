// The exporter's process speaks Spanish, the runtime's error descriptions
// too (its main() chooses them first thing); the tests of its parts run the
// same way.

#include <gtest/gtest.h>

#include "runtime/vb_error.h"

namespace {

class SpanishDescriptions : public ::testing::Environment {
  public:
    void SetUp() override { corwin::useSpanishErrorDescriptions(); }
};

[[maybe_unused]] ::testing::Environment* const spanish =
    ::testing::AddGlobalTestEnvironment(new SpanishDescriptions);

}  // namespace
