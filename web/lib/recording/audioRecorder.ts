// The web view's own microphone recorder, shared by voice notes and dictation. One recorder serves any
// number of recordings, one at a time: Idle -> Starting -> Recording -> Stopping -> Idle, and cancel or
// destroy returns to Idle from any of them.
import { failureText, shortenErrorText, startErrorText } from './errorText';
import { baseMimeType, pickRecordingMimeType, recordingFileName, type RecorderTypeSupport } from './recordingType';

export interface RecorderState {
  isRecording: boolean;
  duration: number;
  error: string | null;
}

export interface RecorderResult {
  file: File;
  durationMs: number;
}

export interface AudioRecorder {
  start(): Promise<void>;
  /**
   * Ends the recording; the file reaches onComplete before this settles. Answers whether a file was
   * handed over; does nothing (false) unless recording.
   */
  stop(): Promise<boolean>;
  cancel(): void;
  destroy(): void;
  dismissError(): void;
}

export type RecorderPhase = 'idle' | 'starting' | 'recording' | 'stopping';

interface MediaRecorderLike {
  readonly state: string;
  readonly mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  onerror: ((event: unknown) => void) | null;
  start(timeslice?: number): void;
  stop(): void;
}

type MediaRecorderClass = (new (stream: MediaStream, options?: { mimeType?: string }) => MediaRecorderLike) &
  RecorderTypeSupport;

export interface RecorderEnvironment {
  mediaDevices(): Pick<MediaDevices, 'getUserMedia' | 'enumerateDevices'> | undefined;
  mediaRecorder(): MediaRecorderClass | undefined;
  now(): Date;
}

export const browserEnvironment: RecorderEnvironment = {
  mediaDevices: () => (typeof navigator === 'undefined' ? undefined : navigator.mediaDevices),
  mediaRecorder: () => (globalThis as { MediaRecorder?: MediaRecorderClass }).MediaRecorder,
  now: () => new Date(),
};

export const TIME_SLICE_MS = 100;
export const ERROR_CLEAR_MS = 5000;

/** The defined capture settings of a track, "name=value" joined by ", ", or "unavailable". */
export function describeTrackSettings(track: MediaStreamTrack | undefined): string {
  try {
    const settings = (track?.getSettings?.() ?? {}) as Record<string, unknown>;
    const keys = ['sampleRate', 'sampleSize', 'channelCount', 'echoCancellation', 'noiseSuppression', 'autoGainControl'];
    const parts = keys.filter((key) => settings[key] !== undefined).map((key) => `${key}=${String(settings[key])}`);
    return parts.length > 0 ? parts.join(', ') : 'unavailable';
  } catch {
    return 'unavailable';
  }
}

class RecorderError extends Error {}

export function createAudioRecorder(
  onState: (state: RecorderState) => void,
  onComplete: (result: RecorderResult) => void,
  env: RecorderEnvironment = browserEnvironment,
): AudioRecorder & { phase(): RecorderPhase } {
  let phase: RecorderPhase = 'idle';
  let duration = 0;
  let stream: MediaStream | null = null;
  let recorder: MediaRecorderLike | null = null;
  let chunks: Blob[] = [];
  let recordedType: string | null = null;
  let tickTimer: ReturnType<typeof setInterval> | null = null;
  let errorTimer: ReturnType<typeof setTimeout> | null = null;
  // Bumped by cancel, so a start or stop still waiting on the browser knows it was overtaken.
  let generation = 0;
  let settleStop: (() => void) | null = null;

  const report = (change: Partial<RecorderState>) =>
    onState({ isRecording: phase === 'recording' || phase === 'stopping', duration, error: null, ...change });

  const stopTick = () => {
    if (tickTimer !== null) clearInterval(tickTimer);
    tickTimer = null;
  };
  const stopErrorTimer = () => {
    if (errorTimer !== null) clearTimeout(errorTimer);
    errorTimer = null;
  };
  const startErrorTimer = () => {
    stopErrorTimer();
    errorTimer = setTimeout(() => {
      errorTimer = null;
      report({ error: null });
    }, ERROR_CLEAR_MS);
  };

  function releaseStream(held: MediaStream | null): void {
    held?.getTracks().forEach((track) => track.stop());
  }

  // Frees the microphone.
  function release(): void {
    if (recorder) {
      recorder.ondataavailable = null;
      recorder.onstop = null;
      recorder.onerror = null;
    }
    recorder = null;
    releaseStream(stream);
    stream = null;
  }

  function reset(): void {
    phase = 'idle';
    duration = 0;
    chunks = [];
    recordedType = null;
  }

  function fail(message: string, logLine: string, error: unknown): void {
    release();
    stopTick();
    reset();
    console.error(logLine, error);
    report({ isRecording: false, duration: 0, error: shortenErrorText(message) });
    startErrorTimer();
  }

  async function openStream(devices: NonNullable<ReturnType<RecorderEnvironment['mediaDevices']>>): Promise<MediaStream> {
    if (stream) return stream;
    const listed = await devices.enumerateDevices().catch(() => [] as MediaDeviceInfo[]);
    if (!listed.some((device) => device.kind === 'audioinput')) console.warn('[Audio] No audio input devices found');
    const opened = await devices.getUserMedia({ audio: true });
    const track = opened.getAudioTracks()[0];
    console.log(`[Audio] Microphone device: ${track?.label || 'unknown'}`);
    console.log(`[Audio] Microphone settings: ${describeTrackSettings(track)}`);
    return opened;
  }

  async function start(): Promise<void> {
    stopErrorTimer();
    if (phase !== 'idle') return;
    phase = 'starting';
    const mine = generation;
    try {
      const Recorder = env.mediaRecorder();
      const picked = pickRecordingMimeType(Recorder);
      if (!Recorder || !picked) throw new RecorderError('WebM audio recording is not supported in this environment');
      const devices = env.mediaDevices();
      if (!devices || typeof devices.getUserMedia !== 'function')
        throw new RecorderError('Audio recording is not supported in this environment');
      const opened = await openStream(devices);
      if (mine !== generation) {
        // Cancelled while the browser was asking for the microphone.
        if (opened !== stream) releaseStream(opened);
        return;
      }
      stream = opened;
      const made = new Recorder(opened, { mimeType: picked });
      recorder = made;
      chunks = [];
      recordedType = made.mimeType || picked;
      made.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) chunks.push(event.data);
      };
      made.start(TIME_SLICE_MS);
      phase = 'recording';
      duration = 0;
      stopTick();
      tickTimer = setInterval(() => {
        duration += 1;
        report({});
      }, 1000);
      report({ isRecording: true, duration: 0 });
      console.log(`[Audio] Using MediaRecorder mimeType=${recordedType}`);
    } catch (error) {
      if (mine !== generation) return;
      fail(error instanceof RecorderError ? error.message : startErrorText(error), '[Audio] Error starting recording:', error);
    }
  }

  // Waits until the media recorder has handed over its last slice and stopped.
  function stopMediaRecorder(made: MediaRecorderLike): Promise<Blob> {
    return new Promise((resolve, reject) => {
      made.onerror = () => reject(new RecorderError('MediaRecorder error'));
      made.onstop = () => {
        if (chunks.length === 0) {
          reject(new RecorderError('No audio recorded'));
          return;
        }
        // The blob carries the type actually recorded, so its name and kind match its bytes.
        resolve(new Blob(chunks, { type: baseMimeType(recordedType ?? made.mimeType) }));
      };
      made.stop();
    });
  }

  async function stop(): Promise<boolean> {
    if (phase !== 'recording' || !recorder) return false;
    phase = 'stopping';
    const mine = generation;
    const durationMs = duration * 1000;
    stopTick();
    const cancelled = new Promise<null>((resolve) => {
      settleStop = () => resolve(null);
    });
    try {
      const blob = await Promise.race([stopMediaRecorder(recorder), cancelled]);
      if (blob === null || mine !== generation) return false;
      const file = new File([blob], recordingFileName(env.now(), blob.type), { type: blob.type });
      release();
      reset();
      console.log(`[Audio] MediaRecorder capture complete: mimeType=${file.type}, size=${file.size}`);
      onComplete({ file, durationMs });
      report({ isRecording: false, duration: 0 });
      return true;
    } catch (error) {
      if (mine !== generation) return false;
      fail(failureText(error), '[Audio] Error stopping recording:', error);
      return false;
    } finally {
      settleStop = null;
    }
  }

  function cancel(): void {
    generation += 1;
    stopTick();
    stopErrorTimer();
    const active = recorder;
    const held = stream;
    recorder = null;
    stream = null;
    reset();
    if (active && active.state !== 'inactive') {
      // The tracks stay live until the recorder has let go of them.
      active.ondataavailable = null;
      active.onerror = null;
      active.onstop = () => releaseStream(held);
      active.stop();
    } else {
      if (active) active.ondataavailable = active.onstop = active.onerror = null;
      releaseStream(held);
    }
    settleStop?.();
    report({ isRecording: false, duration: 0, error: null });
  }

  return {
    start,
    stop,
    cancel,
    destroy() {
      stopTick();
      stopErrorTimer();
      try {
        cancel();
      } catch {
        // Leaving the page goes on regardless.
      }
    },
    dismissError() {
      stopErrorTimer();
      report({ error: null });
    },
    phase: () => phase,
  };
}
