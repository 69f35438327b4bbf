// A device record and a fresh current context per test, destroyed afterwards, and the error
// word cleared on both sides.
#pragma once

#include <gtest/gtest.h>

#include "audio/al.h"
#include "audio/al_internal.h"

namespace test {

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = alcCreateContext(&device_);
    ASSERT_NE(context_, nullptr);
    alcMakeContextCurrent(context_);
    alGetError();
  }
  void TearDown() override {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alGetError();
  }
  uint32_t NewBuffer() {
    uint32_t id = 0;
    alGenBuffers(1, &id);
    return id;
  }
  uint32_t NewSource() {
    uint32_t id = 0;
    alGenSources(1, &id);
    return id;
  }
  ALCdevice device_;
  ALCcontext* context_ = nullptr;
};

}  // namespace test
