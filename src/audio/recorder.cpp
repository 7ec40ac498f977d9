/*
 * Runs one recording at a time on a capture thread. Starting waits for the thread's ready signal
 * and then publishes the shared state, the start time and the thread handle, each under its own
 * lock. Stopping and cancelling take the shared state back first, then set the stop flag, join the
 * thread and look for its error. Only stopping goes on to analyse, amplify and encode the samples.
 */
#include "audio/recorder.h"

#include <fmt/format.h>

#include "audio/audio_log.h"
#include "audio/capture_thread.h"
#include "audio/recording_analysis.h"
#include "core/base64.h"

namespace {

// A 32-bit value as the double whose shortest text is the float's shortest text.
Json float_json(float value) { return Json(std::stod(float_text(value))); }

}  // namespace

Json to_json(const RecordingResult& result) {
  const RecordingDiagnostics& d = result.diagnostics;
  Json diagnostics = Json::object();
  diagnostics["deviceName"] = d.device_name;
  diagnostics["sampleFormat"] = d.sample_format;
  diagnostics["sampleRate"] = d.sample_rate;
  diagnostics["channels"] = d.channels;
  diagnostics["sampleCount"] = d.sample_count;
  // Widened directly, 0.1f would become the double 0.10000000149011612; by way of its text it
  // becomes 0.1.
  diagnostics["peakAmplitude"] = float_json(d.peak_amplitude);
  diagnostics["rmsAmplitude"] = float_json(d.rms_amplitude);
  diagnostics["normalized"] = d.normalized;
  diagnostics["normalizationScale"] = float_json(d.normalization_scale);
  Json out = Json::object();
  out["data"] = result.data;
  out["duration"] = result.duration;
  out["diagnostics"] = std::move(diagnostics);
  return out;
}

Status start_recording(RecorderParts parts, AudioInput& input, RecorderTimeouts timeouts) {
  audio_out("start() called");
  {
    // The lock is held for this block only, so it is free during the wait for the device below.
    auto active = TRY(parts.active_recording.lock());
    if (*active) return fail("Already recording");
  }
  auto shared = std::make_shared<RecorderShared>();
  // The thread gets its own reference to the shared state, which therefore survives if this
  // function gives up first. The input is passed by plain reference.
  std::thread thread(audio_thread_main, shared, std::ref(input));

  bool ready = false;
  {
    std::unique_lock<std::mutex> held(shared->ready_mutex);
    // The predicate covers a thread that signalled before the wait began, as well as spurious
    // wakeups.
    ready = shared->ready_changed.wait_for(held, timeouts.start, [&] { return shared->ready; });
  }
  if (!ready) {
    // Milliseconds are converted to fractional seconds, so a limit of 1500 ms is reported as 1.5.
    const std::string text = fmt::format(
        "Audio initialization timed out after {} seconds. Check microphone permissions and audio drivers.",
        std::chrono::duration<double>(timeouts.start).count());
    audio_err(text);
    // Nobody can reach this recording any more: a thread that opens the stream late must close it at once.
    shared->stop_requested.store(true, std::memory_order_seq_cst);
    // Joining could block for as long as the device hangs, and destroying a joinable std::thread
    // ends the process.
    thread.detach();
    return fail(text);
  }
  // Ready only means that the thread has finished its setup, well or badly; the error text tells
  // which. It is checked before anything is published, so a failed start leaves no active
  // recording.
  if (auto error = take_capture_error(*shared)) {
    thread.join();
    return fail(*error);
  }
  // A lock failure below must not leave the microphone open with nobody to stop it.
  auto release = [&](std::string text) -> Status {
    shared->stop_requested.store(true, std::memory_order_seq_cst);
    if (thread.joinable()) thread.join();
    return fail(std::move(text));
  };
  {
    auto active = parts.active_recording.lock();
    if (!active) return release(active.error());
    **active = shared;
  }
  {
    auto started = parts.recording_started_at.lock();
    if (!started) {
      // Withdraws what was already published; otherwise the next start would answer "Already
      // recording" for a capture that has ended.
      if (auto active = parts.active_recording.lock()) (*active)->reset();
      return release(started.error());
    }
    **started = std::chrono::steady_clock::now();
  }
  {
    auto slot = parts.recording_thread.lock();
    if (!slot) {
      if (auto active = parts.active_recording.lock()) (*active)->reset();
      if (auto started = parts.recording_started_at.lock()) (*started)->reset();
      return release(slot.error());
    }
    // Assigning over a joinable std::thread ends the process, so a leftover handle is let go
    // first.
    if (**slot && (**slot)->joinable()) (**slot)->detach();
    **slot = std::move(thread);
  }
  return {};
}

namespace {

struct TakenRecording {
  std::shared_ptr<RecorderShared> shared;
  uint32_t elapsed_seconds = 0;
};

// Emptying the slot under its lock lets only one caller finish a recording; a second stop or
// cancel gets "Not recording".
Result<TakenRecording> take_active_recording(RecorderParts parts) {
  TakenRecording taken;
  {
    auto active = TRY(parts.active_recording.lock());
    taken.shared = std::exchange(*active, nullptr);
  }
  if (!taken.shared) return fail("Not recording");
  auto started = TRY(parts.recording_started_at.lock());
  if (auto at = std::exchange(*started, std::nullopt)) {
    // Whole seconds, rounded down: 3.9 seconds give 3. A missing start time leaves 0.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *at);
    taken.elapsed_seconds = static_cast<uint32_t>(std::max<int64_t>(elapsed.count(), 0));
  }
  return taken;
}

// An empty slot counts as success. The slot's lock is held until the thread has ended.
Status join_capture_thread(RecorderParts parts) {
  auto slot = TRY(parts.recording_thread.lock());
  if (auto thread = std::exchange(*slot, std::nullopt); thread && thread->joinable()) thread->join();
  return {};
}

}  // namespace

Result<RecordingResult> stop_recording(RecorderParts parts) {
  TakenRecording taken = TRY(take_active_recording(parts));
  RecorderShared& shared = *taken.shared;
  // Must come before the join, which otherwise waits for a capture that nobody has told to end.
  shared.stop_requested.store(true, std::memory_order_seq_cst);
  TRY(join_capture_thread(parts));
  // Read after the join, so an error raised during the last moments of capture is seen too. It
  // takes precedence over samples already captured.
  if (auto error = take_capture_error(shared)) return fail(*error);
  // Works on a copy, so the scaling below leaves the shared buffer as captured.
  std::vector<int16_t> samples = *TRY(shared.samples.lock());
  if (samples.empty()) return fail("No audio recorded");
  const CaptureInfo info = read_capture_diagnostics(shared);

  const CaptureAnalysis analysis = analyze_capture(samples, info.sample_rate);
  audio_out(capture_diagnostics_line(info, samples.size(), analysis));
  if (analysis.near_silent) return fail(near_silent_text(info.device_name));
  // The analysis never asks for less than 1, so loud audio is not turned down.
  if (analysis.normalization_scale > 1.0f) normalize_samples(samples, analysis.normalization_scale);
  audio_out(fmt::format("Encoding {} samples to WAV ({} Hz)", samples.size(), info.sample_rate));
  const std::string wav = TRY(encode_wav_pcm16_mono(samples, info.sample_rate));
  RecordingResult result;
  result.data = base64_encode(wav);
  audio_out(fmt::format("Recording complete: {} seconds, {} bytes WAV", taken.elapsed_seconds, wav.size()));
  result.duration = taken.elapsed_seconds;
  // Peak and RMS describe the audio before scaling; the last two fields tell whether and by how
  // much it was amplified.
  result.diagnostics = RecordingDiagnostics{info.device_name,
                                            info.sample_format,
                                            info.sample_rate,
                                            info.channels,
                                            samples.size(),
                                            analysis.peak,
                                            analysis.rms,
                                            analysis.normalization_scale > 1.0f,
                                            analysis.normalization_scale};
  return result;
}

// Ends the thread as stop_recording does but never reads the samples, which are dropped with the
// shared state. A capture error still makes the call fail, although the recording is already gone.
Status cancel_recording(RecorderParts parts) {
  TakenRecording taken = TRY(take_active_recording(parts));
  RecorderShared& shared = *taken.shared;
  const CaptureInfo info = read_capture_diagnostics(shared);
  shared.stop_requested.store(true, std::memory_order_seq_cst);
  TRY(join_capture_thread(parts));
  if (auto error = take_capture_error(shared)) return fail(*error);
  audio_out(fmt::format("Recording cancelled after {} seconds (device=\"{}\", format={}, rate={} Hz, channels={})",
                        taken.elapsed_seconds, info.device_name, info.sample_format, info.sample_rate,
                        info.channels));
  return {};
}
