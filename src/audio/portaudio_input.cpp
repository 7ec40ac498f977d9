/*
 * Captures from PortAudio's default input device. The device object and the streams it builds
 * share one library session, so PortAudio is terminated only after the last of them is gone. A
 * built stream is open but silent until it is started; from then on PortAudio calls back with
 * sample buffers, which go straight to the callbacks given at build time. Destroying a stream
 * stops and closes it.
 */
#include "audio/portaudio_input.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace {

// PortAudio's library lifetime; Pa_Initialize and Pa_Terminate are reference-counted by the library.
struct PaSession {
  // The status is kept because only a successful Pa_Initialize may be paired with Pa_Terminate.
  PaError status = Pa_Initialize();
  ~PaSession() {
    if (status == paNoError) Pa_Terminate();
  }
};

// An empty result marks a format that cannot be opened; build_stream rejects it before open
// dereferences the value.
std::optional<PaSampleFormat> pa_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: return paFloat32;
    case SampleFormat::I16: return paInt16;
    default: return std::nullopt;  // PortAudio has no unsigned 16-bit format
  }
}

class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(std::shared_ptr<PaSession> session, SampleFormat format, uint16_t channels,
                  StreamCallbacks callbacks)
      : session_(std::move(session)), format_(format), channels_(channels), callbacks_(std::move(callbacks)) {}
  // Setting closing_ first tells on_finished that this end is intended; otherwise an ordinary
  // close would be reported as an error. The body runs before the members are destroyed, so the
  // session and the callbacks still exist while the stream shuts down.
  ~PortAudioStream() override {
    if (stream_) {
      closing_ = true;
      Pa_StopStream(stream_);
      Pa_CloseStream(stream_);
    }
  }

  // Needs a format that pa_format knows. PortAudio receives the raw `this`, so the object must
  // stay at one address until the stream is closed.
  Status open(PaDeviceIndex device, double rate) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels_;
    params.sampleFormat = *pa_format(format_);
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
    PaError err = Pa_OpenStream(&stream_, &params, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag,
                                &PortAudioStream::on_data, this);
    if (err != paNoError) {
      // Keeps the destructor from stopping and closing a stream that was never opened.
      stream_ = nullptr;
      return fail(Pa_GetErrorText(err));
    }
    // PortAudio accepts this callback only while the stream is stopped, hence between opening and
    // starting. It receives the same user pointer that was given to Pa_OpenStream.
    Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished);
    return {};
  }

  Status start() override {
    PaError err = Pa_StartStream(stream_);
    if (err != paNoError) return fail(Pa_GetErrorText(err));
    return {};
  }

 private:
  static int on_data(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* self_ptr) {
    auto* self = static_cast<PortAudioStream*>(self_ptr);
    // Without input there is nothing to deliver, but the stream goes on.
    if (!input) return paContinue;
    // PortAudio counts frames while the span counts interleaved samples: 480 frames of 2 channels
    // are 960 samples.
    const size_t count = frames * self->channels_;
    if (self->format_ == SampleFormat::F32) {
      self->callbacks_.data(std::span<const float>(static_cast<const float*>(input), count));
    } else {
      self->callbacks_.data(std::span<const int16_t>(static_cast<const int16_t*>(input), count));
    }
    return paContinue;
  }

  // PortAudio has no error callback; a stream that ends while nobody closes it (an unplugged device) is one.
  static void on_finished(void* self_ptr) {
    auto* self = static_cast<PortAudioStream*>(self_ptr);
    if (!self->closing_ && self->callbacks_.error) self->callbacks_.error("The input stream ended unexpectedly");
  }

  std::shared_ptr<PaSession> session_;
  // Atomic because the closing thread writes it while PortAudio's callback reads it.
  std::atomic<bool> closing_{false};
  SampleFormat format_;
  uint16_t channels_;
  StreamCallbacks callbacks_;
  PaStream* stream_ = nullptr;
};

class PortAudioDevice final : public AudioDevice {
 public:
  PortAudioDevice(std::shared_ptr<PaSession> session, PaDeviceIndex index)
      : session_(std::move(session)), index_(index), info_(Pa_GetDeviceInfo(index)) {}

  Result<std::string> name() override {
    if (!info_ || !info_->name) return fail("The device name is unavailable");
    return std::string(info_->name);
  }

  Result<StreamConfig> default_config() override {
    // Offers at most two channels, so a device with 8 inputs is opened with 2.
    if (!info_ || info_->maxInputChannels < 1) return fail("The requested stream type is not supported by the device.");
    return StreamConfig{SampleFormat::F32, static_cast<uint16_t>(std::min(info_->maxInputChannels, 2)),
                        static_cast<uint32_t>(info_->defaultSampleRate)};
  }

  // PortAudio has no ranges; every supported combination of format, channels and common rate is one.
  Result<std::vector<ConfigRange>> supported_configs() override {
    std::vector<ConfigRange> ranges;
    if (!info_) return ranges;
    for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16}) {
      for (int channels = 1; channels <= std::min(info_->maxInputChannels, 2); ++channels) {
        for (uint32_t rate : {48000u, 44100u, 16000u}) {
          PaStreamParameters params{};
          params.device = index_;
          params.channelCount = channels;
          params.sampleFormat = *pa_format(format);
          params.suggestedLatency = info_->defaultLowInputLatency;
          if (Pa_IsFormatSupported(&params, nullptr, rate) == paFormatIsSupported) {
            // Lowest and highest rate are equal, since each probe proves just one rate. A stereo
            // device that accepts everything gives 2 formats x 2 channel counts x 3 rates = 12
            // entries.
            ranges.push_back({format, static_cast<uint16_t>(channels), rate, rate});
          }
        }
      }
    }
    return ranges;
  }

  Result<std::unique_ptr<InputStream>> build_stream(const StreamConfig& config, StreamCallbacks callbacks) override {
    if (!pa_format(config.format)) return fail("Unsupported sample format");
    auto stream = std::make_unique<PortAudioStream>(session_, config.format, config.channels, std::move(callbacks));
    // On failure the half-built stream is destroyed here, and its null handle makes the destructor
    // do nothing.
    TRY(stream->open(index_, config.sample_rate));
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  std::shared_ptr<PaSession> session_;
  PaDeviceIndex index_;
  // Points into PortAudio's own memory, valid only while the library is initialized; session_
  // guarantees that.
  const PaDeviceInfo* info_;
};

}  // namespace

// The session lasts for this call only. The name is copied into the returned string before the
// session ends and its memory may go.
std::string PortAudioInput::host_name() {
  PaSession session;
  if (session.status != paNoError) return "PortAudio";
  const PaHostApiInfo* info = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
  return info && info->name ? info->name : "PortAudio";
}

// Null stands both for a library that failed to start and for a machine without a default input.
std::unique_ptr<AudioDevice> PortAudioInput::default_device() {
  auto session = std::make_shared<PaSession>();
  if (session->status != paNoError) return nullptr;
  PaDeviceIndex index = Pa_GetDefaultInputDevice();
  if (index == paNoDevice) return nullptr;
  return std::make_unique<PortAudioDevice>(std::move(session), index);
}
