import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AudioRecorder, RecorderResult, RecorderState } from './audioRecorder';
import { availabilityOf, createDictation, type DictationState } from './dictation';
import type { TranscriptionOptions } from './transcription';

// A recorder driven by hand: the test plays the browser's part.
function scriptedRecorder() {
  const r = {
    onState: (_: RecorderState) => {},
    onComplete: (_: RecorderResult) => {},
    started: 0,
    destroyed: false,
    /** What stop does: hand over a file (the default) or report an error text. */
    stopWith: null as string | null,
    recorder: {
      start: async () => {
        r.started += 1;
        r.onState({ isRecording: true, duration: 0, error: null });
      },
      stop: async () => {
        if (r.stopWith) {
          r.onState({ isRecording: false, duration: 0, error: r.stopWith });
          return false;
        }
        r.onComplete({ file: new File(['a'], 'recording.m4a', { type: 'audio/mp4' }), durationMs: 3000 });
        r.onState({ isRecording: false, duration: 0, error: null });
        return true;
      },
      cancel: () => {},
      destroy: () => {
        r.destroyed = true;
      },
      dismissError: () => {},
    } satisfies AudioRecorder,
  };
  return r;
}

function setup({ available = true, transcript = () => Promise.resolve('hello') } = {}) {
  const rec = scriptedRecorder();
  const states: DictationState[] = [];
  const transcripts: string[] = [];
  const requests: TranscriptionOptions[] = [];
  const dictation = createDictation(
    { onStateChange: (s) => states.push(s), onTranscript: (t) => void transcripts.push(t) },
    {
      availability: () => availabilityOf({ signedIn: available, hasMicrophone: true, cloudConfigured: true }),
      transcribe: (_file, options) => {
        requests.push(options);
        return transcript();
      },
      makeRecorder: (onState, onComplete) => {
        rec.onState = onState;
        rec.onComplete = onComplete;
        return rec.recorder;
      },
    },
  );
  const last = () => states[states.length - 1];
  const flags = () => [last().isRecording, last().isTranscribing, last().error];
  return { dictation, rec, states, transcripts, requests, last, flags };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('availabilityOf', () => {
  it.each([
    [{ signedIn: false, hasMicrophone: false, cloudConfigured: false }, 'Dictation is unavailable — not signed in.'],
    [{ signedIn: true, hasMicrophone: false, cloudConfigured: true }, 'Dictation is unavailable in this app environment.'],
    [{ signedIn: true, hasMicrophone: true, cloudConfigured: false }, 'Dictation is unavailable — no cloud service is configured.'],
    [{ signedIn: true, hasMicrophone: true, cloudConfigured: true }, null],
  ])('%o', (facts, reason) => {
    expect(availabilityOf(facts)).toEqual({ isAvailable: reason === null, disabledReason: reason });
  });
});

describe('createDictation', () => {
  it('reports once when made, then records, transcribes and hands over the text', async () => {
    const { dictation, states, transcripts, requests, flags } = setup();
    expect(states).toHaveLength(1);
    dictation.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(flags()).toEqual([true, false, null]);
    dictation.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(transcripts).toEqual(['hello']);
    expect(requests[0].durationMs).toBe(3000);
    expect(flags()).toEqual([false, false, null]);
  });

  it('refuses to start without a session and says why, for 5 seconds', async () => {
    const { dictation, rec, last } = setup({ available: false });
    dictation.start();
    expect(rec.started).toBe(0);
    expect(last().error).toBe('Dictation is unavailable — not signed in.');
    await vi.advanceTimersByTimeAsync(5000);
    expect(last().error).toBeNull();
  });

  it('ignores a start while recording and a stop while idle', async () => {
    const { dictation, rec, transcripts } = setup();
    dictation.stop();
    dictation.start();
    dictation.start();
    expect(rec.started).toBe(1);
    expect(transcripts).toEqual([]);
  });

  it.each([
    ['a failed transcription', { transcript: () => Promise.reject(new Error('Transcription failed (500).')) }, null, 'Transcription failed (500).'],
    ['a recorder that recorded nothing', {}, 'No audio recorded', 'No audio recorded'],
  ])('%s leaves the controller idle with the error', async (_, options, stopWith, error) => {
    const { dictation, rec, transcripts, flags } = setup(options);
    rec.stopWith = stopWith;
    dictation.start();
    await vi.advanceTimersByTimeAsync(0);
    dictation.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(transcripts).toEqual([]);
    expect(flags()).toEqual([false, false, error]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(flags()).toEqual([false, false, null]);
  });

  it('drops a transcription aborted by destroy without an error', async () => {
    let abortedWith: unknown = null;
    const { dictation, rec, transcripts, requests, states } = setup({
      transcript: () => new Promise<string>(() => {}),
    });
    dictation.start();
    await vi.advanceTimersByTimeAsync(0);
    dictation.stop();
    await vi.advanceTimersByTimeAsync(0);
    requests[0].signal?.addEventListener('abort', () => (abortedWith = 'aborted'));
    dictation.destroy();
    expect(abortedWith).toBe('aborted');
    expect(rec.destroyed).toBe(true);
    expect(transcripts).toEqual([]);
    expect(states.every((s) => s.error === null)).toBe(true);
  });
});
