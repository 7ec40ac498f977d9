import { describe, expect, it } from 'vitest';
import type { DictationState } from './dictation';
import { dictationView } from './dictationView';

const idle: DictationState = {
  isAvailable: true,
  disabledReason: null,
  isRecording: false,
  isTranscribing: false,
  duration: 0,
  error: null,
};

describe('dictationView', () => {
  it.each([
    ['idle', {}, null, { icon: 'wave', label: 'Start dictation', reason: null, status: '' }],
    ['recording', { isRecording: true, duration: 75 }, 'Wait for sign-in to finish.', { icon: 'stop', label: 'Stop dictation', reason: null, status: 'Listening... 1:15' }],
    ['transcribing', { isTranscribing: true }, null, { icon: 'spinner', reason: 'Transcribing audio...', status: 'Transcribing...' }],
    ['blocked by the composer', { isTranscribing: true }, 'Wait for the current message to send.', { reason: 'Wait for the current message to send.' }],
    [
      'unavailable',
      { isAvailable: false, disabledReason: 'Dictation is unavailable — not signed in.' },
      'Wait for sign-in to finish.',
      { reason: 'Dictation is unavailable — not signed in.' },
    ],
    ['an error', { error: 'No audio recorded', isTranscribing: true }, null, { status: 'No audio recorded', statusIsError: true }],
  ] as const)('%s', (_, change, blocked, expected) => {
    expect(dictationView({ ...idle, ...change }, blocked)).toMatchObject(expected);
  });
});
