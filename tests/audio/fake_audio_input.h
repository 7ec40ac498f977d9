/*
 * Plays a script instead of using hardware: default_device() hands out a Device, its
 * build_stream() makes a Stream, and start() pushes the scripted buffers through the callbacks on
 * the calling thread before it returns. Devices and streams keep a reference to the input and read
 * its script, so the input must outlive them. One mutex guards the counters, the list of built
 * configs and hold_open, and changed_ wakes the two methods that wait.
 */
#pragma once
// An audio input for tests: a scripted device whose started stream delivers given buffers at once.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

#include "audio/audio_input.h"

using OwnedBuffer = std::variant<std::vector<float>, std::vector<int16_t>, std::vector<uint16_t>>;

struct FakeDeviceScript {
  bool present = true;
  Result<std::string> name = std::string("Fake Microphone");
  Result<StreamConfig> default_config = StreamConfig{SampleFormat::F32, 1, 48000};
  Result<std::vector<ConfigRange>> ranges = std::vector<ConfigRange>{};
  // The key is what label() builds: one channel at 48000 Hz ends in "-1ch-48000hz". A key that
  // matches no requested config has no effect.
  std::map<std::string, std::string> build_errors;  // by candidate label
  std::map<std::string, std::string> start_errors;
  // The vector's element type decides the sample type the callback sees. Nothing converts it to
  // the config's format, so the two have to be set to match.
  std::vector<OwnedBuffer> buffers;  // delivered, in order, when a stream starts
  std::optional<std::string> stream_error;  // reported through the error callback after the buffers
  bool throw_on_open = false;
  bool hold_open = false;  // default_device() waits for release()
};

class FakeAudioInput final : public AudioInput {
 public:
  explicit FakeAudioInput(FakeDeviceScript script = {}) : script_(std::move(script)) {}

  std::string host_name() override { return "Fake"; }

  std::unique_ptr<AudioDevice> default_device() override {
    {
      std::unique_lock<std::mutex> held(mutex_);
      // The predicate is checked before sleeping, so a release() that came first is not missed.
      changed_.wait(held, [&] { return !script_.hold_open; });
    }
    if (script_.throw_on_open) throw std::runtime_error("device exploded");
    if (!script_.present) return nullptr;
    return std::make_unique<Device>(*this);
  }

  void release() {
    std::lock_guard<std::mutex> held(mutex_);
    script_.hold_open = false;
    changed_.notify_all();
  }

  // Blocks until a stream was started and every built stream is gone again.
  void wait_for_streams_closed() {
    std::unique_lock<std::mutex> held(mutex_);
    changed_.wait(held, [&] { return started_ > 0 && live_streams_ == 0; });
  }

  std::vector<StreamConfig> built() {
    std::lock_guard<std::mutex> held(mutex_);
    return built_;
  }
  int live_streams() {
    std::lock_guard<std::mutex> held(mutex_);
    return live_streams_;
  }

 private:
  static std::string label(const StreamConfig& c) {
    return std::string(sample_format_name(c.format)) + "-" + std::to_string(c.channels) + "ch-" +
           std::to_string(c.sample_rate) + "hz";
  }

  class Stream final : public InputStream {
   public:
    Stream(FakeAudioInput& owner, StreamConfig config, StreamCallbacks callbacks)
        : owner_(owner), config_(config), callbacks_(std::move(callbacks)) {}
    // Pairs with the increment in build_stream(), so a stream whose start() failed is counted down
    // as well.
    ~Stream() override {
      std::lock_guard<std::mutex> held(owner_.mutex_);
      --owner_.live_streams_;
      owner_.changed_.notify_all();
    }
    Status start() override {
      if (auto it = owner_.script_.start_errors.find(label(config_)); it != owner_.script_.start_errors.end())
        return fail(it->second);
      for (const OwnedBuffer& buffer : owner_.script_.buffers) {
        std::visit([&](const auto& samples) { callbacks_.data(std::span(samples.data(), samples.size())); },
                   buffer);
      }
      if (owner_.script_.stream_error) callbacks_.error(*owner_.script_.stream_error);
      // Locked after the callbacks, which therefore run without the mutex. A scripted start error
      // returns earlier and leaves started_ unchanged, so wait_for_streams_closed() needs a start
      // that succeeded.
      std::lock_guard<std::mutex> held(owner_.mutex_);
      ++owner_.started_;
      return {};
    }

   private:
    FakeAudioInput& owner_;
    StreamConfig config_;
    StreamCallbacks callbacks_;
  };

  class Device final : public AudioDevice {
   public:
    explicit Device(FakeAudioInput& owner) : owner_(owner) {}
    Result<std::string> name() override { return owner_.script_.name; }
    Result<StreamConfig> default_config() override { return owner_.script_.default_config; }
    Result<std::vector<ConfigRange>> supported_configs() override { return owner_.script_.ranges; }
    Result<std::unique_ptr<InputStream>> build_stream(const StreamConfig& config, StreamCallbacks callbacks) override {
      std::lock_guard<std::mutex> held(owner_.mutex_);
      // Recorded before the error lookup, so built() also lists the configs that a scripted error
      // refuses, in the order they were tried.
      owner_.built_.push_back(config);
      if (auto it = owner_.script_.build_errors.find(label(config)); it != owner_.script_.build_errors.end())
        return fail(it->second);
      ++owner_.live_streams_;
      return std::unique_ptr<InputStream>(std::make_unique<Stream>(owner_, config, std::move(callbacks)));
    }

   private:
    FakeAudioInput& owner_;
  };

  FakeDeviceScript script_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StreamConfig> built_;
  int live_streams_ = 0;
  int started_ = 0;
};
