import { describe, expect, it } from 'vitest';
import { pickRecordingMimeType, recordingFileName } from './recordingType';

describe('pickRecordingMimeType', () => {
  const supporting = (...types: string[]) => ({ isTypeSupported: (type: string) => types.includes(type) });
  it.each([
    ['no recorder at all', undefined, null],
    ['a recorder that cannot be asked', {}, 'audio/webm;codecs=opus'],
    ['WebM with Opus', supporting('audio/webm', 'audio/webm;codecs=opus', 'audio/mp4'), 'audio/webm;codecs=opus'],
    ['plain WebM', supporting('audio/webm', 'audio/mp4'), 'audio/webm'],
    ['MPEG-4 only, as WebKitGTK without a WebM muxer', supporting('audio/mp4'), 'audio/mp4'],
    ['none of ours', supporting('audio/ogg'), null],
  ])('%s', (_, recorder, expected) => {
    expect(pickRecordingMimeType(recorder)).toBe(expected);
  });
});

describe('recordingFileName', () => {
  const at = new Date(Date.UTC(2026, 0, 31, 9, 5, 7, 250));
  it.each([
    ['audio/webm;codecs=opus', 'recording-2026-01-31T09-05-07-250Z.webm'],
    ['audio/webm', 'recording-2026-01-31T09-05-07-250Z.webm'],
    ['audio/mp4', 'recording-2026-01-31T09-05-07-250Z.m4a'],
    ['AUDIO/MP4; codecs=mp4a.40.2', 'recording-2026-01-31T09-05-07-250Z.m4a'],
  ])('a recording of %s is named by its type', (type, name) => {
    expect(recordingFileName(at, type)).toBe(name);
  });
});
