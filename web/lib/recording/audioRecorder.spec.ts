import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAudioRecorder, type RecorderEnvironment, type RecorderResult, type RecorderState } from './audioRecorder';
import { FakeMediaRecorder, FakeStream, fakeDevices, type FakeDevices } from '../../tests/fakeMedia';

const readText = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.readAsText(blob);
  });

const STOP_TIME = new Date(Date.UTC(2026, 0, 31, 9, 5, 7, 250));

function setup(devices: FakeDevices | null = fakeDevices(), Recorder: unknown = FakeMediaRecorder) {
  const states: RecorderState[] = [];
  const results: RecorderResult[] = [];
  const env: RecorderEnvironment = {
    mediaDevices: () => (devices ?? undefined) as never,
    mediaRecorder: () => Recorder as never,
    now: () => STOP_TIME,
  };
  const recorder = createAudioRecorder((s) => states.push(s), (r) => results.push(r), env);
  return { recorder, states, results, devices: devices!, last: () => states[states.length - 1] };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  FakeMediaRecorder.instances = [];
  FakeMediaRecorder.supported = ['audio/mp4'];
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a recording', () => {
  it('counts seconds, hands over a file of the recorded type and frees the microphone', async () => {
    const { recorder, results, devices, last } = setup();
    await recorder.start();
    expect(last()).toEqual({ isRecording: true, duration: 0, error: null });
    const media = FakeMediaRecorder.instances[0];
    expect(media.options.mimeType).toBe('audio/mp4');
    expect(media.timeslice).toBe(100);
    media.emit(new Blob(['xy']));
    media.emit(new Blob([]));
    vi.advanceTimersByTime(2000);
    expect(last()).toEqual({ isRecording: true, duration: 2, error: null });

    await recorder.stop();
    expect(results).toHaveLength(1);
    const { file, durationMs } = results[0];
    expect(durationMs).toBe(2000);
    expect(file.name).toBe('recording-2026-01-31T09-05-07-250Z.m4a');
    expect(file.type).toBe('audio/mp4');
    vi.useRealTimers(); // jsdom's FileReader reports through timers
    expect(await readText(file)).toBe('xyabc');
    expect(last()).toEqual({ isRecording: false, duration: 0, error: null });
    expect(devices.streams[0].tracks[0].stopped).toBe(true);
    expect(recorder.phase()).toBe('idle');
  });

  it('may be made again with the same recorder', async () => {
    const { recorder, results } = setup();
    for (let i = 0; i < 2; i++) {
      await recorder.start();
      await recorder.stop();
    }
    expect(results).toHaveLength(2);
  });

  it('opens the microphone once when start is pressed twice', async () => {
    const { recorder, devices } = setup();
    await Promise.all([recorder.start(), recorder.start()]);
    expect(devices.streams).toHaveLength(1);
    expect(FakeMediaRecorder.instances).toHaveLength(1);
  });
});

describe('a failed start', () => {
  const named = (name: string) => Object.assign(new Error('raw'), { name });
  it.each([
    ['no microphone', named('NotFoundError'), 'No microphone found'],
    ['a refused permission', named('NotAllowedError'), 'Microphone access denied'],
    ['something that is not an error', 'nope', 'Microphone access denied'],
    ['any other error', new Error('Device busy'), 'Device busy'],
    ['a very long message', new Error('x'.repeat(120)), `${'x'.repeat(100)}...`],
  ])('%s', async (_, thrown, text) => {
    const { recorder, last } = setup(fakeDevices(() => Promise.reject(thrown)));
    await recorder.start();
    expect(last()).toEqual({ isRecording: false, duration: 0, error: text });
    vi.advanceTimersByTime(5000);
    expect(last().error).toBeNull();
  });

  it('names a web view without a recorder or without capture', async () => {
    FakeMediaRecorder.supported = ['audio/ogg'];
    const unsupported = setup();
    await unsupported.recorder.start();
    expect(unsupported.last().error).toBe('WebM audio recording is not supported in this environment');

    FakeMediaRecorder.supported = ['audio/webm'];
    const noCapture = setup(null);
    await noCapture.recorder.start();
    expect(noCapture.last().error).toBe('Audio recording is not supported in this environment');
  });

  it('clears its error when the next recording starts', async () => {
    let refuse = true;
    const { recorder, last } = setup(fakeDevices(async () => {
      if (refuse) throw Object.assign(new Error(''), { name: 'NotAllowedError' });
      return new FakeStream();
    }));
    await recorder.start();
    expect(last().error).toBe('Microphone access denied');
    refuse = false;
    await recorder.start();
    expect(last()).toEqual({ isRecording: true, duration: 0, error: null });
  });
});

describe('a failed stop', () => {
  it.each([
    ['nothing recorded', (m: FakeMediaRecorder) => (m.lastSlice = null), 'No audio recorded'],
    [
      'a recorder error',
      (m: FakeMediaRecorder) => {
        m.stop = () => m.fail();
      },
      'MediaRecorder error',
    ],
  ])('%s reports the error, makes no file and frees the microphone', async (_, arrange, text) => {
    const { recorder, results, devices, last } = setup();
    await recorder.start();
    arrange(FakeMediaRecorder.instances[0]);
    await recorder.stop();
    expect(results).toHaveLength(0);
    expect(last()).toEqual({ isRecording: false, duration: 0, error: text });
    expect(devices.streams[0].tracks[0].stopped).toBe(true);
  });
});

describe('cancel', () => {
  it('keeps nothing of a running recording and frees the microphone', async () => {
    const { recorder, results, devices, last } = setup();
    await recorder.start();
    vi.advanceTimersByTime(3000);
    recorder.cancel();
    await vi.runAllTimersAsync();
    expect(results).toHaveLength(0);
    expect(last()).toEqual({ isRecording: false, duration: 0, error: null });
    expect(devices.streams[0].tracks[0].stopped).toBe(true);
  });

  it('frees a microphone granted after the cancel', async () => {
    let grant!: (stream: FakeStream) => void;
    const pending = new Promise<FakeStream>((resolve) => (grant = resolve));
    const { recorder, devices } = setup(fakeDevices(() => pending));
    const starting = recorder.start();
    recorder.cancel();
    grant(new FakeStream());
    await starting;
    expect(FakeMediaRecorder.instances).toHaveLength(0);
    expect(devices.streams[0].tracks[0].stopped).toBe(true);
    expect(recorder.phase()).toBe('idle');
  });

  it('ends a stop under way without a file', async () => {
    const { recorder, results } = setup();
    await recorder.start();
    const media = FakeMediaRecorder.instances[0];
    media.stop = () => {}; // never reports that it stopped
    const stopping = recorder.stop();
    recorder.cancel();
    await stopping;
    expect(results).toHaveLength(0);
    expect(recorder.phase()).toBe('idle');
  });
});
