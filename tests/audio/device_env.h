// Device tests' shared helpers: environment variables set for one scope (SDL reads its audio
// driver choice when its audio subsystem starts, which every device open does), a temporary
// file path, and one mono 16-bit tone rendered into memory.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool hadOld_ = false;
};

inline std::string TempAudioPath(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + stem + "-" +
         std::to_string(getpid()) + ".raw";
}

// 'frames' frames of a sine of 'hz' at 'rate', peak 'level' of full scale.
inline std::vector<int16_t> SineMono16(int32_t frames, double hz, int32_t rate, double level) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    const double phase = 2.0 * M_PI * hz * i / rate;
    out[i] = static_cast<int16_t>(std::lround(level * 32767.0 * std::sin(phase)));
  }
  return out;
}

// Amplitude (peak, in the samples' own units) of the 'hz' component of 'x' sampled at 'rate':
// the Goertzel filter over all of x.
inline double GoertzelAmplitude(const std::vector<double>& x, double hz, double rate) {
  const double w = 2.0 * M_PI * hz / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (double v : x) {
    const double s0 = v + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

}  // namespace test
