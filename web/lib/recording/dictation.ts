// Dictation: a recording sent for transcription, its text handed to the composer. The controller is
// Idle, Recording or Transcribing; a start during Recording or Transcribing and a stop outside Recording
// do nothing.
import { createAudioRecorder, type AudioRecorder, type RecorderResult, type RecorderState } from './audioRecorder';
import { failureText } from './errorText';
import type { TranscriptionOptions } from './transcription';

export interface DictationAvailability {
  isAvailable: boolean;
  disabledReason: string | null;
}

export interface DictationState extends DictationAvailability {
  isRecording: boolean;
  isTranscribing: boolean;
  duration: number;
  error: string | null;
}

export const DICTATION_TEXTS = {
  notSignedIn: 'Dictation is unavailable — not signed in.',
  noMicrophone: 'Dictation is unavailable in this app environment.',
  noCloudService: 'Dictation is unavailable — no cloud service is configured.',
} as const;

export interface AvailabilityFacts {
  signedIn: boolean;
  hasMicrophone: boolean;
  cloudConfigured: boolean;
}

export function availabilityOf({ signedIn, hasMicrophone, cloudConfigured }: AvailabilityFacts): DictationAvailability {
  const disabledReason = !signedIn
    ? DICTATION_TEXTS.notSignedIn
    : !hasMicrophone
      ? DICTATION_TEXTS.noMicrophone
      : !cloudConfigured
        ? DICTATION_TEXTS.noCloudService
        : null;
  return { isAvailable: disabledReason === null, disabledReason };
}

export interface DictationServices {
  availability(): DictationAvailability;
  transcribe(file: File, options: TranscriptionOptions): Promise<string>;
  makeRecorder?(onState: (state: RecorderState) => void, onComplete: (result: RecorderResult) => void): AudioRecorder;
}

export interface DictationOptions {
  onStateChange: (state: DictationState) => void;
  onTranscript: (text: string) => void | Promise<void>;
  prompt?: string;
}

export interface Dictation {
  start(): void;
  stop(): void;
  destroy(): void;
}

export const DICTATION_ERROR_CLEAR_MS = 5000;

function isAbort(error: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (error instanceof Error && error.name === 'AbortError');
}

export function createDictation(
  { onStateChange, onTranscript, prompt }: DictationOptions,
  services: DictationServices,
): Dictation {
  let recording = false;
  let transcribing = false;
  let stopping = false;
  let duration = 0;
  let error: string | null = null;
  let errorTimer: ReturnType<typeof setTimeout> | null = null;
  let controller: AbortController | null = null;

  const report = () =>
    onStateChange({ ...services.availability(), isRecording: recording, isTranscribing: transcribing, duration, error });

  const stopErrorTimer = () => {
    if (errorTimer !== null) clearTimeout(errorTimer);
    errorTimer = null;
  };

  function setError(next: string | null): void {
    stopErrorTimer();
    error = next;
    report();
    if (next !== null)
      errorTimer = setTimeout(() => {
        errorTimer = null;
        error = null;
        report();
      }, DICTATION_ERROR_CLEAR_MS);
  }

  async function transcribe({ file, durationMs }: RecorderResult): Promise<void> {
    controller?.abort();
    const mine = new AbortController();
    controller = mine;
    try {
      const text = await services.transcribe(file, { prompt, signal: mine.signal, durationMs });
      if (mine.signal.aborted) return;
      error = null;
      stopErrorTimer();
      await onTranscript(text);
    } catch (failure) {
      if (isAbort(failure, mine.signal)) return;
      stopErrorTimer();
      error = failureText(failure);
      errorTimer = setTimeout(() => {
        errorTimer = null;
        error = null;
        report();
      }, DICTATION_ERROR_CLEAR_MS);
    } finally {
      // A newer transcription owns the flags once it has started.
      if (controller === mine) {
        stopping = false;
        transcribing = false;
        duration = 0;
        controller = null;
        report();
      }
    }
  }

  const makeRecorder = services.makeRecorder ?? ((onState, onComplete) => createAudioRecorder(onState, onComplete));
  const recorder = makeRecorder(
    (state) => {
      recording = state.isRecording;
      duration = state.duration;
      if (state.error !== null) {
        if (stopping) {
          stopping = false;
          transcribing = false;
        }
        setError(state.error);
      } else {
        report();
      }
    },
    (result) => void transcribe(result),
  );

  report();

  return {
    start() {
      const { isAvailable, disabledReason } = services.availability();
      if (!isAvailable) {
        setError(disabledReason);
        return;
      }
      if (recording || transcribing) return;
      stopErrorTimer();
      error = null;
      void recorder.start();
    },
    stop() {
      if (!recording || transcribing) return;
      stopping = true;
      transcribing = true;
      stopErrorTimer();
      error = null;
      report();
      void recorder.stop();
    },
    destroy() {
      stopErrorTimer();
      controller?.abort();
      controller = null;
      stopping = false;
      transcribing = false;
      recorder.destroy();
    },
  };
}
