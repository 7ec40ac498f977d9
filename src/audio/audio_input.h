#pragma once
// The platform's microphone layer as the recorder sees it: a host, its default input device, the device's
// configurations and input streams that deliver interleaved buffers on the layer's own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

enum class SampleFormat {
  I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32
};

[[nodiscard]] std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
  SampleFormat format = SampleFormat::F32;
  uint16_t channels = 1;
  uint32_t sample_rate = 44100;
};

// A supported configuration: one format and channel count over a range of rates, bounds included.
struct ConfigRange {
  SampleFormat format = SampleFormat::F32;
  uint16_t channels = 1;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
};

// One buffer of interleaved samples, in the format the stream was built for.
using SampleBuffer =
    std::variant<std::span<const float>, std::span<const int16_t>, std::span<const uint16_t>>;

struct StreamCallbacks {
  std::function<void(SampleBuffer)> data;
  std::function<void(std::string_view)> error;
};

// A built input stream; destroying it ends capture, after which no callback of it runs.
class InputStream {
 public:
  virtual ~InputStream() = default;
  [[nodiscard]] virtual Status start() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  [[nodiscard]] virtual Result<std::string> name() = 0;
  [[nodiscard]] virtual Result<StreamConfig> default_config() = 0;
  [[nodiscard]] virtual Result<std::vector<ConfigRange>> supported_configs() = 0;
  // Only F32, I16 and U16 are ever asked for.
  [[nodiscard]] virtual Result<std::unique_ptr<InputStream>> build_stream(const StreamConfig& config,
                                                                          StreamCallbacks callbacks) = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  [[nodiscard]] virtual std::string host_name() = 0;
  // Null when the system has no default capture device.
  [[nodiscard]] virtual std::unique_ptr<AudioDevice> default_device() = 0;
};
